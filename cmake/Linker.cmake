# LLVM's linker when it is installed (scripts/setup installs it): it links the large sanitizer
# test programs about three times faster than the default one, with the same result.
option(TOVRIN_LLD "Link with ld.lld when it is installed" ON)
if(TOVRIN_LLD)
  find_program(TOVRIN_LLD_PROGRAM ld.lld)
  if(TOVRIN_LLD_PROGRAM)
    add_link_options(-fuse-ld=lld)
  endif()
endif()
