# Run by CPack once it has installed the package's files into its staging
# folder, before it packs them: every folder becomes 0755, as Debian wants.
# CMake makes the folders of an installation with mkdir, which the umask
# trims, so a package built under an owner-only umask would otherwise hold
# folders no one else may enter.
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(entry "${CPACK_TEMPORARY_DIRECTORY}" ${entries})
    if(IS_DIRECTORY "${entry}" AND NOT IS_SYMLINK "${entry}")
        file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                          WORLD_READ WORLD_EXECUTE)
    endif()
endforeach()
