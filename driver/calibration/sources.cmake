# The calibration-points window and the number texts of calibration values.
list(APPEND VUX_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../CalibrationWindow.cpp ${CMAKE_CURRENT_LIST_DIR}/../CalibrationWindow.h
  calibration/NumberText.cpp calibration/NumberText.h)
