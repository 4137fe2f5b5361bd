# The recordings of the sample words, made at build time into the bundle of the build tree
# (Tovrin.app/Contents/Resources/ExperienceAudio/<local_audio>): each item of
# resources/ClientExperience.json that names a recording gets its title spoken by espeak-ng and
# encoded by lame. Both are build tools only; nothing of them is linked or shipped. Target
# tovrin_sample_recordings; after it, a check that every recording the sample file names exists.
set(TOVRIN_SAMPLE_FILE ${PROJECT_SOURCE_DIR}/resources/ClientExperience.json)
set(TOVRIN_EXPERIENCE_AUDIO_DIR ${PROJECT_BINARY_DIR}/Tovrin.app/Contents/Resources/ExperienceAudio)
find_program(TOVRIN_ESPEAK_NG espeak-ng REQUIRED)
find_program(TOVRIN_LAME lame REQUIRED)

# The list of recordings is read when CMake runs: a changed sample file runs it again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TOVRIN_SAMPLE_FILE})
file(READ ${TOVRIN_SAMPLE_FILE} _tovrin_samples)
string(JSON _tovrin_sample_count LENGTH "${_tovrin_samples}" items)
set(_tovrin_recordings)
if(_tovrin_sample_count GREATER 0)
  math(EXPR _tovrin_last_sample "${_tovrin_sample_count} - 1")
  foreach(_tovrin_index RANGE ${_tovrin_last_sample})
    string(JSON _tovrin_name ERROR_VARIABLE _tovrin_missing GET "${_tovrin_samples}" items ${_tovrin_index} local_audio)
    if(_tovrin_missing)
      continue()
    endif()
    # A recording is a plain file name in the folder, nothing that could reach elsewhere.
    if(NOT _tovrin_name MATCHES "^[A-Za-z0-9_][A-Za-z0-9._-]*$")
      message(FATAL_ERROR "ClientExperience.json: item ${_tovrin_index} names the recording '${_tovrin_name}', which is not a plain file name")
    endif()
    set(_tovrin_output ${TOVRIN_EXPERIENCE_AUDIO_DIR}/${_tovrin_name})
    list(APPEND _tovrin_recordings ${_tovrin_output})
    # The script reads the item's title from the sample file itself and runs both tools with
    # argument lists: no title passes through a shell or a command line of the build.
    add_custom_command(OUTPUT ${_tovrin_output}
      COMMAND ${CMAKE_COMMAND} -DSAMPLE_FILE=${TOVRIN_SAMPLE_FILE} -DITEM=${_tovrin_index}
              -DOUTPUT=${_tovrin_output} -DWORK_DIR=${PROJECT_BINARY_DIR}/sample-recordings
              -DESPEAK_NG=${TOVRIN_ESPEAK_NG} -DLAME=${TOVRIN_LAME}
              -P ${PROJECT_SOURCE_DIR}/cmake/MakeSampleRecording.cmake
      DEPENDS ${TOVRIN_SAMPLE_FILE} ${PROJECT_SOURCE_DIR}/cmake/MakeSampleRecording.cmake
      COMMENT "Sample recording ${_tovrin_name}"
      VERBATIM)
  endforeach()
endif()

add_custom_target(tovrin_sample_recordings ALL DEPENDS ${_tovrin_recordings})
add_custom_command(TARGET tovrin_sample_recordings POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DSAMPLE_FILE=${TOVRIN_SAMPLE_FILE} -DAUDIO_DIR=${TOVRIN_EXPERIENCE_AUDIO_DIR}
          -P ${PROJECT_SOURCE_DIR}/cmake/CheckSampleRecordings.cmake
  VERBATIM)
