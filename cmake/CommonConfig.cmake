# Build settings shared by every target of the project.
add_library(norvi_common INTERFACE)
target_compile_features(norvi_common INTERFACE cxx_std_20)
target_compile_options(norvi_common INTERFACE -Wall -Wextra)
target_compile_definitions(norvi_common INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_USE_QSTRINGBUILDER
  NORVI_VERSION="${PROJECT_VERSION}"
  NORVI_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
