# farvelo_gzip(<file>): <file>.gz beside <file> at build time, compressed as
# Debian wants manual pages and changelogs (-9, and -n: no name or time
# stamp inside, so that two builds give the same bytes).
find_program(FARVELO_GZIP gzip REQUIRED)
function(farvelo_gzip file)
  add_custom_command(
    OUTPUT ${file}.gz
    COMMAND ${FARVELO_GZIP} -9 -n -k -f ${file}
    DEPENDS ${file}
    VERBATIM)
endfunction()
