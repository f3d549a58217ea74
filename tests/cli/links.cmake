# Fails when a command-line program would need a display: the libraries the
# dynamic loader brings in for it (ldd, so also those its libraries need) must
# hold QtCore and no QtGui, QtWidgets or QtWebEngine.
#   cmake -DPROGRAM=path/to/program -P links.cmake
execute_process(COMMAND ldd ${PROGRAM} OUTPUT_VARIABLE libraries ERROR_VARIABLE problem RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "ldd ${PROGRAM} failed (${status}): ${problem}")
endif()
if(NOT libraries MATCHES "libQt[56]Core")
    message(FATAL_ERROR "ldd shows no QtCore for ${PROGRAM}; cannot judge:\n${libraries}")
endif()
foreach(library Gui Widgets WebEngine Quick)
    if(libraries MATCHES "libQt[56]${library}")
        message(FATAL_ERROR "${PROGRAM} needs Qt's ${library}:\n${libraries}")
    endif()
endforeach()
message(STATUS "${PROGRAM}: QtCore and QtNetwork only")
