# Runs chmcmd on the help project in WORK and copies the result to OUTPUT.
# chmcmd reports a missing topic, picture or link target only as a warning;
# here any warning fails the build, so the help never ships with a hole.
execute_process(
  COMMAND ${CHMCMD} plenvok.hhp
  WORKING_DIRECTORY ${WORK}
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT EXISTS ${WORK}/Plenvok_x86.chm)
  message(FATAL_ERROR "chmcmd failed:\n${output}")
endif()
if(output MATCHES "(Warning|Error)[^\n]*")
  message(FATAL_ERROR "chmcmd reported a problem in the help sources:\n${output}")
endif()
file(COPY_FILE ${WORK}/Plenvok_x86.chm ${OUTPUT})
