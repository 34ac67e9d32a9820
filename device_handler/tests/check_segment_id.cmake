# Extracts the SEGMENTID section of libnorvik.so and checks its one line.
execute_process(COMMAND ${OBJCOPY} -O binary --only-section=SEGMENTID ${LIB} ${OUT}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "objcopy failed: ${result}")
endif()
file(READ ${OUT} bytes HEX)
file(READ ${OUT} text)
if(NOT text MATCHES "^\\$MOD\\$ [0-9][0-9][0-9][0-9][0-9][0-9] 1130 LIBNORVIK.SO W32 Copyright Talvik\n\r$")
    message(FATAL_ERROR "unexpected identification record: '${text}'")
endif()
if(NOT bytes MATCHES "0a0d00$")
    message(FATAL_ERROR "the record must end with LF, CR and a zero byte: ${bytes}")
endif()
