# The install rules put the helper's programs and its polkit action in place:
# `cmake --install` of the helper's component into a scratch prefix.
#   cmake -DBUILD=<build tree> -DPREFIX=<scratch folder> -P install_rules.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX} --component varnholt
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${output}")
endif()
foreach(file bin/varnholt bin/varnholt-activator bin/varnholt-install
             share/polkit-1/actions/org.quorvanta.varnholt.policy)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "cmake --install did not put ${file} in place:\n${output}")
  endif()
endforeach()
file(READ ${PREFIX}/share/polkit-1/actions/org.quorvanta.varnholt.policy policy)
if(NOT policy MATCHES "<action id=\"org.quorvanta.varnholt.act\">"
   OR NOT policy MATCHES "<allow_active>auth_admin_keep</allow_active>"
   OR NOT policy MATCHES "<action id=\"org.quorvanta.varnholt.delete\">"
   OR NOT policy MATCHES "<allow_active>auth_admin</allow_active>"
   OR NOT policy MATCHES "<allow_any>no</allow_any>")
  message(FATAL_ERROR "the installed polkit actions are not ours:\n${policy}")
endif()
message("installed: ${output}")
file(REMOVE_RECURSE ${PREFIX})
