# Writes the polkit action of the administrator runner at install time: its exec.path names the
# installed runner, so pkexec shows the application's own message for it. polkitd reads actions only
# from /usr/share/polkit-1/actions: an install for everybody (prefix /usr or /usr/local) puts it there;
# other prefixes keep it under the prefix, and pkexec then asks with its generic message.
set(runner "${CMAKE_INSTALL_PREFIX}/${VESSAMONT_INSTALL_BUNDLE_DIR}/vessamont-connect-admin")
string(REPLACE "&" "&amp;" runner_xml "${runner}")
string(REPLACE "<" "&lt;" runner_xml "${runner_xml}")
string(REPLACE ">" "&gt;" runner_xml "${runner_xml}")
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr" OR CMAKE_INSTALL_PREFIX STREQUAL "/usr/local")
  set(actions "/usr/share/polkit-1/actions")
else()
  set(actions "${CMAKE_INSTALL_PREFIX}/share/polkit-1/actions")
endif()
set(policy "$ENV{DESTDIR}${actions}/${VESSAMONT_BUNDLE_ID}.policy")
message(STATUS "Installing: ${policy}")
configure_file("${VESSAMONT_POLKIT_TEMPLATE}" "${policy}" @ONLY)
