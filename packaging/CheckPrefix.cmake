# Run by CPack before it builds the package: a build configured for another
# prefix has other paths compiled in than the package's files would have.
if(NOT CPACK_WEBSAVER_CONFIGURED_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "the Debian package needs a build configured with -DCMAKE_INSTALL_PREFIX=/usr "
                      "(this one is for ${CPACK_WEBSAVER_CONFIGURED_PREFIX})")
endif()
