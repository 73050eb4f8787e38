# Wine, which runs the Windows build's programs: for the cross build's tests, and for the host
# build's black-box cases against vksnd.exe.
find_program(WINE_PROGRAM NAMES wine wine64)
