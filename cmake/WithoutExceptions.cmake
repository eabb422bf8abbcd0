# plenvok_without_exceptions(SUFFIX LIBRARY ...)
# For each static library named, a second one, LIBRARY${SUFFIX}, built from
# the same sources with the same options, but without exceptions, type
# information or unwind tables. Libraries among those named link each
# other's copies.
#
# The installer program links these: nothing in it catches an exception, and
# code built with exceptions brings the runtime's unwinder and exception
# machinery into every installer a publisher ships. The originals keep
# exceptions for the DLLs, the tools and the tests.
function(plenvok_without_exceptions suffix)
  set(libraries ${ARGN})
  foreach(original IN LISTS libraries)
    get_target_property(dir ${original} SOURCE_DIR)
    get_target_property(sources ${original} SOURCES)
    set(paths)
    foreach(source IN LISTS sources)
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} OUTPUT_VARIABLE path)
      # Options given to one file (set_source_files_properties) belong to its
      # folder: carry them over.
      get_source_file_property(options ${path} DIRECTORY ${dir} COMPILE_OPTIONS)
      if(options)
        set_source_files_properties(${path} PROPERTIES COMPILE_OPTIONS "${options}")
      endif()
      list(APPEND paths ${path})
    endforeach()

    set(copy ${original}${suffix})
    add_library(${copy} STATIC EXCLUDE_FROM_ALL ${paths})
    foreach(property INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES COMPILE_OPTIONS INTERFACE_COMPILE_OPTIONS
                     COMPILE_DEFINITIONS INTERFACE_COMPILE_DEFINITIONS POSITION_INDEPENDENT_CODE)
      get_target_property(value ${original} ${property})
      if(value)
        set_target_properties(${copy} PROPERTIES ${property} "${value}")
      endif()
    endforeach()
    target_compile_options(${copy} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>
                         -fno-asynchronous-unwind-tables)

    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(links ${original} ${property})
      if(NOT links)
        continue()
      endif()
      set(mapped)
      foreach(link IN LISTS links)
        # A PRIVATE dependency of a static library shows in its interface as
        # $<LINK_ONLY:name>.
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" name "${link}")
        if(name IN_LIST libraries)
          string(REPLACE "${name}" "${name}${suffix}" link "${link}")
        endif()
        list(APPEND mapped "${link}")
      endforeach()
      set_target_properties(${copy} PROPERTIES ${property} "${mapped}")
    endforeach()
  endforeach()
endfunction()
