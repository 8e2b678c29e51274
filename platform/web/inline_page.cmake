# Makes the page: the template with the program's script (its wasm inlined)
# put in place of @MIGRA_SCRIPT@ and the version in place of @MIGRA_VERSION@.
# The page must stay one file of at most 2 MB.
file(READ ${TEMPLATE} page)
file(READ ${SCRIPT} script)
# A "</script" inside the script would end the page's script element.
string(FIND "${script}" "</script" closing)
if(NOT closing EQUAL -1)
  message(FATAL_ERROR "${SCRIPT} holds </script: it cannot be inlined as it is")
endif()
string(REPLACE "@MIGRA_VERSION@" "${VERSION}" page "${page}")
string(REPLACE "@MIGRA_SCRIPT@" "${script}" page "${page}")
file(WRITE ${OUTPUT} "${page}")
file(SIZE ${OUTPUT} size)
if(size GREATER 2097152)
  message(FATAL_ERROR "${OUTPUT} is ${size} bytes, more than 2 MB")
endif()
