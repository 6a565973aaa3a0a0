# Headers, libraries, pkg-config files and the CMake package "ktjson".
include(CMakePackageConfigHelpers)

install(TARGETS ktbase ktpull ktemit EXPORT ktjsonTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
file(GLOB KTJSON_PUBLIC_HEADERS ${PROJECT_SOURCE_DIR}/include/*.h ${PROJECT_SOURCE_DIR}/include/*.hpp)
install(FILES ${KTJSON_PUBLIC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The parts of ktjson.hpp, with the machinery they include (ktjson/detail/,
# where the libraries' switch for the vector scans lives too).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ktjson DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(KTJSON_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ktjson)
install(EXPORT ktjsonTargets NAMESPACE ktjson:: DESTINATION ${KTJSON_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ktjsonConfig.cmake.in
  ${PROJECT_BINARY_DIR}/ktjsonConfig.cmake INSTALL_DESTINATION ${KTJSON_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ktjsonConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ktjsonConfig.cmake ${PROJECT_BINARY_DIR}/ktjsonConfigVersion.cmake
  DESTINATION ${KTJSON_CMAKE_DIR})

# Relocatable: the prefix is found from the .pc file's own folder, so an
# install with --prefix anywhere stays right.
file(RELATIVE_PATH KTJSON_PC_UP /x/${CMAKE_INSTALL_LIBDIR}/pkgconfig /x)
set(KTJSON_PC_PREFIX "\${pcfiledir}/${KTJSON_PC_UP}")
foreach(lib ktbase ktpull ktemit)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${lib}.pc.in ${PROJECT_BINARY_DIR}/${lib}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${lib}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

# The license, beside the documentation.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ktjson)
