# The libraries' exported names are listed once, in their module-definition
# files (encoder/dll/PlenvokEncode_<width>.def, decoder/dll/PlenvokDecode_<width>.def).
# The export check reads them there, and so do the desktop program's
# bindings and the stand-in libraries of its tests, through these functions.

set(PLENVOK_LIBRARY_DEFS
  ${PROJECT_SOURCE_DIR}/encoder/dll/PlenvokEncode_${PLENVOK_WIDTH}.def
  ${PROJECT_SOURCE_DIR}/decoder/dll/PlenvokDecode_${PLENVOK_WIDTH}.def)

# plenvok_export_lines(OUT): the "ExportedName = InternalName" lines of both
# files, as they stand.
function(plenvok_export_lines out)
  set(all)
  foreach(def IN LISTS PLENVOK_LIBRARY_DEFS)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def})
    file(STRINGS ${def} lines REGEX "^[ \t]*[^ \t;=]+[ \t]*=")
    list(APPEND all ${lines})
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# plenvok_export_names_header(FILE): FILE becomes a header with one constant
# per entry in namespace plenvok::exported, named after the entry's function
# in the public headers (the stdcall decoration dropped) and holding its
# exported name. Written again only when its text changes.
function(plenvok_export_names_header file)
  plenvok_export_lines(lines)
  set(constants)
  foreach(line IN LISTS lines)
    string(REGEX MATCH "^[ \t]*([^ \t=]+)[ \t]*=[ \t]*([A-Za-z0-9_]+)" matched "${line}")
    string(APPEND constants "inline constexpr char ${CMAKE_MATCH_2}[] = \"${CMAKE_MATCH_1}\";\n")
  endforeach()
  file(GENERATE OUTPUT ${file} CONTENT
"// The libraries' exported names, one per entry of the public headers.
// Written by cmake/LibraryExports.cmake from the module-definition files.
#pragma once

namespace plenvok::exported {

${constants}
}  // namespace plenvok::exported
")
endfunction()
