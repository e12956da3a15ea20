# Turns files into C++ byte arrays at build time, so the client carries its data built in.
set(VELUNDAR_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_file.cmake)

# velundar_embed(<out.cpp> <symbol> <file>): defines
#   extern const std::string_view <symbol>;  (in namespace velundar::embedded)
function(velundar_embed out symbol file)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${file} -DOUT=${out} -DSYMBOL=${symbol} -P ${VELUNDAR_EMBED_SCRIPT}
    DEPENDS ${file} ${VELUNDAR_EMBED_SCRIPT}
    VERBATIM)
endfunction()
