# Orza's translations: po/LINGUAS names the languages, po/<language>.po holds each one. The
# catalogues are compiled into the build tree's locale/ folder (where a program run from the
# build finds them) and installed under share/locale; the desktop entry and the AppStream
# metainfo get their translations at build time through msgfmt's desktop and XML modes.
find_program(ORZA_MSGFMT msgfmt)
if(NOT ORZA_MSGFMT)
  message(FATAL_ERROR "Orza needs msgfmt: install the Debian package gettext (or run "
                      "scripts/setup.sh).")
endif()

set(ORZA_PO_DIR ${CMAKE_SOURCE_DIR}/po)
file(STRINGS ${ORZA_PO_DIR}/LINGUAS ORZA_LANGUAGES REGEX "^[^#]")
string(REGEX REPLACE "[ \t]+" ";" ORZA_LANGUAGES "${ORZA_LANGUAGES}")
set(ORZA_LOCALE_DIR ${CMAKE_BINARY_DIR}/locale)
set(ORZA_CATALOGUES)
foreach(language ${ORZA_LANGUAGES})
  set(mo ${ORZA_LOCALE_DIR}/${language}/LC_MESSAGES/orza.mo)
  add_custom_command(
    OUTPUT ${mo}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ORZA_LOCALE_DIR}/${language}/LC_MESSAGES
    COMMAND ${ORZA_MSGFMT} --check -o ${mo} ${ORZA_PO_DIR}/${language}.po
    DEPENDS ${ORZA_PO_DIR}/${language}.po
    COMMENT "Compiling the ${language} translation"
    VERBATIM)
  list(APPEND ORZA_CATALOGUES ${mo})
  install(FILES ${mo} DESTINATION ${CMAKE_INSTALL_LOCALEDIR}/${language}/LC_MESSAGES)
endforeach()
# A pseudo-translation for the tests, beside the real ones but never installed: every text of
# the template wrapped in ⟦ ⟧ (LANGUAGE=pseudo; see scripts/pseudo-catalogue.sh).
set(ORZA_PSEUDO_CATALOGUE ${ORZA_LOCALE_DIR}/pseudo/LC_MESSAGES/orza.mo)
add_custom_command(
  OUTPUT ${ORZA_PSEUDO_CATALOGUE}
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/pseudo-catalogue.sh ${ORZA_PO_DIR}/orza.pot
          ${ORZA_PSEUDO_CATALOGUE}
  DEPENDS ${ORZA_PO_DIR}/orza.pot ${CMAKE_SOURCE_DIR}/scripts/pseudo-catalogue.sh
  COMMENT "Compiling the pseudo-translation"
  VERBATIM)
add_custom_target(orza-translations ALL DEPENDS ${ORZA_CATALOGUES} ${ORZA_PSEUDO_CATALOGUE})

set(ORZA_PO_FILES)
foreach(language ${ORZA_LANGUAGES})
  list(APPEND ORZA_PO_FILES ${ORZA_PO_DIR}/${language}.po)
endforeach()

# A template translated at build time: msgfmt reads every language of po/LINGUAS.
function(orza_translate_file mode template output)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${ORZA_MSGFMT} ${mode} --template=${template} -d ${ORZA_PO_DIR} -o ${output}
    DEPENDS ${template} ${ORZA_PO_FILES} ${ORZA_PO_DIR}/LINGUAS
    COMMENT "Translating ${output}"
    VERBATIM)
endfunction()
