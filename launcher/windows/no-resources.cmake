# Fails the build when the executable has a resource section.
execute_process(COMMAND "${OBJDUMP}" -h "${EXE}" OUTPUT_VARIABLE sections RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} could not read ${EXE}")
endif()
if(sections MATCHES "\\.rsrc")
  message(FATAL_ERROR "${EXE} has a resource section (a default manifest?); it must have none")
endif()
