# Compiles the page permissions and the window icon into quorvale_rules, so
# nothing is read from disk at start-up.
set(QUORVALE_GENERATED ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${QUORVALE_GENERATED})

# Permissions: the JSON text as a raw string literal, regenerated when it changes.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/config/permissions.json)
file(READ ${CMAKE_SOURCE_DIR}/config/permissions.json QUORVALE_PERMISSIONS_JSON)
file(CONFIGURE OUTPUT ${QUORVALE_GENERATED}/compiled_permissions.cpp
  CONTENT "#include \"config/embedded.hpp\"\n\nstd::string_view quorvale::compiled_permissions_json() {\n    return R\"qv_json(@QUORVALE_PERMISSIONS_JSON@)qv_json\";\n}\n"
  @ONLY)

# The content-security policy of the page, as the same kind of literal.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/config/content-policy.txt)
file(READ ${CMAKE_SOURCE_DIR}/config/content-policy.txt QUORVALE_CONTENT_POLICY)
string(STRIP "${QUORVALE_CONTENT_POLICY}" QUORVALE_CONTENT_POLICY)
file(CONFIGURE OUTPUT ${QUORVALE_GENERATED}/compiled_content_policy.cpp
  CONTENT "#include \"config/embedded.hpp\"\n\nstd::string_view quorvale::compiled_content_policy() {\n    return R\"qv_csp(@QUORVALE_CONTENT_POLICY@)qv_csp\";\n}\n"
  @ONLY)

# Window icon: RGBA pixels converted from the 128 px application icon at build time.
find_program(QUORVALE_CONVERT convert REQUIRED)
set(QUORVALE_ICON_PNG ${CMAKE_SOURCE_DIR}/icons/128x128.png)
set(QUORVALE_ICON_CPP ${QUORVALE_GENERATED}/app_icon.cpp)
add_custom_command(
  OUTPUT ${QUORVALE_ICON_CPP}
  COMMAND ${CMAKE_COMMAND} -DCONVERT=${QUORVALE_CONVERT} -DPNG=${QUORVALE_ICON_PNG} -DSIZE=128
          -DOUT=${QUORVALE_ICON_CPP} -P ${CMAKE_SOURCE_DIR}/config/embed_icon.cmake
  DEPENDS ${QUORVALE_ICON_PNG} ${CMAKE_SOURCE_DIR}/config/embed_icon.cmake
  COMMENT "Converting the application icon to RGBA pixels")

target_sources(quorvale_rules PRIVATE ${QUORVALE_GENERATED}/compiled_permissions.cpp
  ${QUORVALE_GENERATED}/compiled_content_policy.cpp ${QUORVALE_ICON_CPP})
