# What the Windows programs' version resources say besides the version: the copyright line, read
# from packaging/copyright (its first Copyright: and License: fields), so that the resources, the
# installer and the Debian package name the same holders and licence.
#
#   velkar_legal_copyright(<var>)   sets <var> to e.g. "© 2026 Velkar-utviklerne (MIT-lisens)"
function(velkar_legal_copyright out)
    set(file ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../packaging/copyright)
    file(STRINGS ${file} copyright LIMIT_COUNT 1 REGEX "^Copyright: ")
    file(STRINGS ${file} licence LIMIT_COUNT 1 REGEX "^License: ")
    string(REGEX REPLACE "^Copyright: *" "" copyright "${copyright}")
    string(REGEX REPLACE "^License: *" "" licence "${licence}")
    if(copyright STREQUAL "" OR licence STREQUAL "")
        message(FATAL_ERROR "${file} has no Copyright: or no License: field")
    endif()
    set(${out} "© ${copyright} (${licence}-lisens)" PARENT_SCOPE)
endfunction()
