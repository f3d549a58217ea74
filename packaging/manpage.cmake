# Makes one manual page from its scdoc source, at build time:
#   cmake -DSCDOC=scdoc -DSOURCE=x.1.scd -DOUTPUT=x.1 -DVERSION=1.1 -DDATE=2026-12-16 -P manpage.cmake
# gives OUTPUT (for `man -l`) and OUTPUT.gz (as installed: gzip -9n, no name
# or time stamp in it). The page carries the version and the release's day
# rather than the day of the build, so that every build makes the same bytes.
foreach(variable SCDOC SOURCE OUTPUT VERSION DATE)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "manpage.cmake: ${variable} is not given")
    endif()
endforeach()

file(READ "${SOURCE}" text)
string(REPLACE "@PROJECT_VERSION@" "${VERSION}" text "${text}")
file(WRITE "${OUTPUT}.scd" "${text}")

execute_process(COMMAND date -u -d "${DATE}" +%s OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "manpage.cmake: the day ${DATE} is not a date")
endif()
set(ENV{SOURCE_DATE_EPOCH} "${epoch}")

execute_process(COMMAND "${SCDOC}" INPUT_FILE "${OUTPUT}.scd" OUTPUT_FILE "${OUTPUT}" ERROR_VARIABLE errors
                RESULT_VARIABLE status)
file(REMOVE "${OUTPUT}.scd")
if(NOT status EQUAL 0)
    file(REMOVE "${OUTPUT}")
    message(FATAL_ERROR "scdoc could not make ${OUTPUT} from ${SOURCE}: ${errors}")
endif()

# Option names, paths and commands are copied from the page: groff must never
# split one across lines. No hyphenation at all (scdoc's own ".nh" comes
# before .TH, which turns hyphenation on again; the man macros take the HY
# register instead), and every hyphen a "\-", after which groff never breaks
# a line (after a plain "-" it may: "--proxy-" / "server"). Both print as "-".
file(READ "${OUTPUT}" roff)
string(REPLACE "\\-" "@QUORBEL_MINUS@" roff "${roff}")
string(REPLACE "-" "\\-" roff "${roff}")
string(REPLACE "@QUORBEL_MINUS@" "\\-" roff "${roff}")
string(REPLACE "\\h'\\-" "\\h'-" roff "${roff}") # a distance (a list's bullet), not a hyphen
file(WRITE "${OUTPUT}" ".nr HY 0\n${roff}")

set(INPUT "${OUTPUT}")
set(OUTPUT "${OUTPUT}.gz")
include("${CMAKE_CURRENT_LIST_DIR}/gzip.cmake")
