// Each way that C++ code can write to the console, one for each value of WAY, for the test that
// must see every one of them in what an object needs (console_writers.sh).

#include <cstdio>
#include <iostream>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

void write_to_the_console(const char* text)
{
#if WAY == 1
    std::fputs(text, stdout);
#elif WAY == 2
    std::fputs("x", stderr);
#elif WAY == 3
    std::fwrite(text, 1, 3, stdout);
#elif WAY == 4
    std::fprintf(stdout, "%s", text);
#elif WAY == 5
    std::puts(text);
#elif WAY == 6
    std::printf("x\n");
#elif WAY == 7
    std::printf("%s %d\n", text, 3);
#elif WAY == 8
    std::putchar('x');
#elif WAY == 9
    std::perror(text);
#elif WAY == 10
    std::cout << text;
#elif WAY == 11
    std::cerr << text;
#elif WAY == 12
    std::clog << text;
#elif WAY == 13
    std::wcout << L"x";
#elif WAY == 14
    if (write(1, text, 1) < 0)
        return;
#elif WAY == 15 && defined(_WIN32)
    DWORD written = 0;
    WriteConsoleA(GetStdHandle(STD_OUTPUT_HANDLE), text, 1, &written, nullptr);
#elif WAY == 15
    dprintf(1, "%s", text);
#elif WAY == 16 && defined(_WIN32)
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, 1, &written, nullptr);
#elif WAY == 16
    std::fputc('x', stdout);
#else
#error no such way
#endif
}
