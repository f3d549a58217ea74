# Compresses INPUT into OUTPUT as Debian wants its documentation compressed:
# gzip -9n, without the file's name or time stamp, so that every build makes
# the same bytes.
#   cmake -DINPUT=changelog -DOUTPUT=changelog.gz -P gzip.cmake
execute_process(COMMAND gzip -9n -c INPUT_FILE "${INPUT}" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    file(REMOVE "${OUTPUT}")
    message(FATAL_ERROR "gzip could not compress ${INPUT}")
endif()
