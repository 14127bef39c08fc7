# Run by CPack after its install and strip, before packaging: the program
# goes without the .comment and .note sections (compiler versions), as
# Debian's own packages do.
set(program "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/bin/orvante")
if(NOT EXISTS "${program}")
  message(FATAL_ERROR "package_strip_sections: no ${program}")
endif()
execute_process(COMMAND "${CPACK_ORVANTE_STRIP}" --remove-section=.comment --remove-section=.note "${program}"
                COMMAND_ERROR_IS_FATAL ANY)
