# Wine, which runs the Windows build's programs: in the cross build, its test programs; in the
# host build, the black-box cases against vksnd.exe.
find_program(WINE_PROGRAM NAMES wine wine64)

# The cross build's test programs run under Wine, in a prefix of the build tree's own and in a
# Japanese locale compiled there, so that the ANSI code page is 932 as on a Japanese Windows.
# In that prefix drive q: is a CD-ROM drive, as a real disc's drive is: GetDriveType answers
# DRIVE_CDROM. The emulator is set here, before the test programs are defined, whatever
# toolchain file the build was given.
if(CMAKE_CROSSCOMPILING AND WIN32 AND WINE_PROGRAM)
  set(VKSND_WINE_PREFIX ${PROJECT_BINARY_DIR}/wineprefix)
  set(VKSND_WINE_LOCALES ${PROJECT_BINARY_DIR}/locale)
  # winemenubuilder off: it would write Wine's menus and file types into the user's home. The
  # server's folders in the build tree: wineserver makes one in TMPDIR for every prefix it serves,
  # and leaves it.
  set(VKSND_WINE_TMPDIR ${PROJECT_BINARY_DIR}/wine-tmp)
  file(MAKE_DIRECTORY ${VKSND_WINE_TMPDIR})
  set(VKSND_WINE_ENV WINEPREFIX=${VKSND_WINE_PREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d
                     LOCPATH=${VKSND_WINE_LOCALES} LC_ALL=ja_JP.UTF-8 TMPDIR=${VKSND_WINE_TMPDIR})
  find_program(WINESERVER_PROGRAM wineserver REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR env ${VKSND_WINE_ENV} ${PROJECT_SOURCE_DIR}/cmake/wine_run.sh
                                    ${WINESERVER_PROGRAM} ${WINE_PROGRAM})

  find_program(LOCALEDEF_PROGRAM localedef REQUIRED)
  set(locale ${VKSND_WINE_LOCALES}/ja_JP.UTF-8)
  add_custom_command(OUTPUT ${locale}/LC_CTYPE
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VKSND_WINE_LOCALES}
    COMMAND ${LOCALEDEF_PROGRAM} -i ja_JP -f UTF-8 ${locale}
    COMMENT "Compiling the locale ja_JP.UTF-8 for Wine")
  find_program(WINEBOOT_PROGRAM wineboot REQUIRED)
  # The same environment, for the black-box cases of a host build that run vksnd.exe under Wine:
  # wine-environment beside the exe, one NAME=VALUE a line, with the server of this Wine.
  list(JOIN VKSND_WINE_ENV "\n" wine_environment)
  file(WRITE ${PROJECT_BINARY_DIR}/wine-environment "${wine_environment}\nWINESERVER=${WINESERVER_PROGRAM}\n")
  set(wine_env ${CMAKE_COMMAND} -E env ${VKSND_WINE_ENV})
  add_custom_command(OUTPUT ${VKSND_WINE_PREFIX}/system.reg
    COMMAND ${wine_env} ${PROJECT_SOURCE_DIR}/cmake/wine_prefix.sh ${PROJECT_BINARY_DIR}/wine-prefix.log
            ${WINEBOOT_PROGRAM} ${WINE_PROGRAM} ${WINESERVER_PROGRAM}
    DEPENDS ${locale}/LC_CTYPE ${PROJECT_SOURCE_DIR}/cmake/wine_prefix.sh
    COMMENT "Making the Wine prefix ${VKSND_WINE_PREFIX}"
    VERBATIM)
  add_custom_target(wine_prefix ALL DEPENDS ${VKSND_WINE_PREFIX}/system.reg)
endif()
