# The CP932 table of UTF-8 input (src/input/cp932_table.h), written at build
# time from the C library's CP932 decoder by a generator built from the tree
# (scripts/gen_cp932_table.cpp). Sets CP932_TABLE_SOURCE to the file written,
# for the list of sources that need it.
add_executable(gen_cp932_table ${CMAKE_CURRENT_LIST_DIR}/gen_cp932_table.cpp)
set(CP932_TABLE_SOURCE ${CMAKE_CURRENT_BINARY_DIR}/generated/cp932_table.cpp)
add_custom_command(
  OUTPUT ${CP932_TABLE_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/generated
  COMMAND gen_cp932_table ${CP932_TABLE_SOURCE}
  DEPENDS gen_cp932_table
  COMMENT "Writing the CP932 table from the C library's decoder"
  VERBATIM)
