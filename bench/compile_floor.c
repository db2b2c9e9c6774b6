/*
 * compile_floor - the least work that writes the files of a catalogue compile the safe
 * way, for sources as regular as the benchmark's: reads the source line by line with
 * fgets; a ".CLASS NAME NUMBER" line starts a class, any line that begins with a letter
 * is an error "NAME "TEXT"" of it, and every other line is passed over; no other check is
 * made. Each class's header and catalogue get the bytes that TarvikCompile writes, through
 * stdio, under a temporary name beside their own (mkstemp, given the mode that a new file
 * gets from the umask), renamed into place when complete. Timing it next to TarvikCompile
 * on the same source shows what the compiler adds.
 *
 * Usage: compile_floor SOURCE
 * Writes <CLASS>_err.h and <CLASS>_err.tarvik in the current directory.
 */
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* One file being written: its stream and names. */
struct Output {
    FILE *f;
    char name[64], temp[80];
};

static mode_t Mode;
static int Failed;

static void Open(struct Output *out, const char *className, const char *suffix)
{
    snprintf(out->name, sizeof out->name, "%s_err%s", className, suffix);
    snprintf(out->temp, sizeof out->temp, "%s.XXXXXX", out->name);
    const int fd = mkstemp(out->temp);
    out->f = fd >= 0 && fchmod(fd, Mode) == 0 ? fdopen(fd, "w") : NULL;
    Failed |= out->f == NULL;
}

static void Close(struct Output *out)
{
    if (!out->f)
        return;
    Failed |= fclose(out->f) != 0 || rename(out->temp, out->name) != 0;
    out->f = NULL;
}

/* Writes v in lower-case hexadecimal at p; returns the end. */
static char *Hex(char *p, unsigned v)
{
    int digits = 1;
    while (digits < 8 && (v >> (4 * digits)) != 0)
        ++digits;
    for (int i = digits - 1; i >= 0; --i)
        *p++ = "0123456789abcdef"[(v >> (4 * i)) & 0xf];
    return p;
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s SOURCE\n", argv[0]);
        return 2;
    }
    Mode = umask(0);
    umask(Mode);
    Mode = 0666 & ~Mode;
    FILE *src = fopen(argv[1], "r");
    if (!src) {
        perror("compile_floor");
        return 1;
    }
    struct Output header = {0}, catalogue = {0};
    char line[512], className[40] = "", out[640];
    unsigned code = 0;
    while (fgets(line, sizeof line, src)) {
        if (strncmp(line, ".CLASS ", 7) == 0) {
            if (header.f)
                fputs("#endif\n", header.f);
            Close(&header);
            Close(&catalogue);
            const char *name = line + 7;
            const size_t n = strcspn(name, " ");
            for (size_t i = 0; i < n && i < sizeof className - 1; ++i)
                className[i] = (char)toupper((unsigned char)name[i]);
            className[n < sizeof className ? n : sizeof className - 1] = '\0';
            code = (unsigned)atoi(name + n) << 16;
            Open(&header, className, ".h");
            Open(&catalogue, className, ".tarvik");
            if (header.f)
                fprintf(header.f, "#ifndef _%s_ERR_H_\n#define _%s_ERR_H_\n", className, className);
            if (catalogue.f)
                fprintf(catalogue.f, "!$%x\n", code >> 16);
        } else if (isalpha((unsigned char)line[0]) && header.f && catalogue.f) {
            ++code;
            const size_t nameLength = strcspn(line, " ");
            const char *text = strchr(line, '"');
            const size_t textLength = text ? strcspn(++text, "\"\n") : 0;
            char *p = out;
            *p++ = '.';
            p = Hex(p, code);
            *p++ = '.';
            memcpy(p, text, textLength);
            p += textLength;
            *p++ = '\n';
            fwrite(out, 1, (size_t)(p - out), catalogue.f);
            p = out + sprintf(out, "#define R_%s_", className);
            memcpy(p, line, nameLength);
            p += nameLength;
            memcpy(p, " 0x", 3);
            p = Hex(p + 3, code);
            *p++ = '\n';
            fwrite(out, 1, (size_t)(p - out), header.f);
        }
    }
    if (header.f)
        fputs("#endif\n", header.f);
    Close(&header);
    Close(&catalogue);
    fclose(src);
    return Failed;
}
