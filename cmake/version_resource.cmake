# Gives a Windows program its version information: writes version_info.rc into
# the target's binary folder from cmake/version.rc.in, for the program's own .rc
# file to include. The name, version and copyright are the project's, so the
# resource and --version cannot drift apart.
# Usage: quorvel_version_resource(TARGET "File description")
function(quorvel_version_resource target description)
  set(QUORVEL_RC_NAME ${target})
  set(QUORVEL_RC_FILE_NAME ${target}.exe)
  set(QUORVEL_RC_DESCRIPTION "${description}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in
    ${CMAKE_CURRENT_BINARY_DIR}/version_info.rc @ONLY)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
endfunction()
