# Makes one sample recording (run with cmake -P by the build):
#   -DSAMPLE_FILE=<ClientExperience.json> -DITEM=<index> -DOUTPUT=<mp3> -DWORK_DIR=<scratch>
#   -DESPEAK_NG=<program> -DLAME=<program>
# The item's title is spoken by espeak-ng's American English voice into a WAV file, which lame
# encodes as a variable-bitrate MP3 (quality 6, about 10 KB a word) without the VBR info frame,
# which GStreamer's MP3 decoder reports as an empty frame. The text reaches espeak-ng as a file,
# so no title is ever read as an option.
file(READ ${SAMPLE_FILE} samples)
string(JSON title GET "${samples}" items ${ITEM} title)
file(MAKE_DIRECTORY ${WORK_DIR})
get_filename_component(output_dir ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${output_dir})
set(text ${WORK_DIR}/item-${ITEM}.txt)
set(wave ${WORK_DIR}/item-${ITEM}.wav)
set(partial ${WORK_DIR}/item-${ITEM}.mp3)
file(WRITE ${text} "${title}")
execute_process(COMMAND ${ESPEAK_NG} -v en-us -w ${wave} -f ${text} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "espeak-ng failed (${status}) for item ${ITEM}")
endif()
execute_process(COMMAND ${LAME} --quiet -V 6 -t ${wave} ${partial} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "lame failed (${status}) for item ${ITEM}")
endif()
# Whole or not at all: a build stopped half-way leaves no truncated recording in the bundle.
file(RENAME ${partial} ${OUTPUT})
file(REMOVE ${text} ${wave})
