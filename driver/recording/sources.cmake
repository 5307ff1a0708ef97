# Test-point recording of the MX8 path and its database.
list(APPEND VUX_CORE_SOURCES
  recording/TestPointStore.cpp recording/TestPointStore.h
  recording/Recorder.cpp recording/Recorder.h)

# ExpResult.mdb is delivered with the system: the build makes it from its schema into the runtime
# folder. It is remade only when the schema changes, so the rows of the last test stay.
find_program(SQLITE3_EXECUTABLE sqlite3)
if(NOT SQLITE3_EXECUTABLE)
  message(FATAL_ERROR "sqlite3 is needed to build ExpResult.mdb (scripts/deps.sh installs it)")
endif()
set(VUX_EXPRESULT_SCHEMA ${CMAKE_CURRENT_LIST_DIR}/ExpResult.sql)
set(VUX_EXPRESULT_DB ${QUARNEL_RUNTIME_DIR}/ExpResult.mdb)
add_custom_command(OUTPUT ${VUX_EXPRESULT_DB}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${VUX_EXPRESULT_DB} ${VUX_EXPRESULT_DB}-wal ${VUX_EXPRESULT_DB}-shm
  COMMAND ${SQLITE3_EXECUTABLE} -bail ${VUX_EXPRESULT_DB} ".read ${VUX_EXPRESULT_SCHEMA}"
  DEPENDS ${VUX_EXPRESULT_SCHEMA}
  COMMENT "Creating ExpResult.mdb"
  VERBATIM)
add_custom_target(vux_expresult_db ALL DEPENDS ${VUX_EXPRESULT_DB})
