/*
 * Compiler - TarvikCompile's work: compiles an error catalogue source into, for every
 * class section, a C header of R_<CLASS>_<ERROR> macros (<CLASS>_err.h) and a compiled
 * catalogue (<CLASS>_err.tarvik) in the current directory.
 *
 * One pass: every error is written to both files as soon as its line is read, so memory
 * use does not grow with the source. The first fault ends the run with a diagnostic on
 * standard output; the files of every earlier class are complete by then.
 *
 * Each file is written under a temporary name beside its own and renamed into place when
 * it is closed, so that a program reading a catalogue while it is recompiled sees the old
 * file or the new one. Whatever ends the run, the files left are those that writing in
 * place would leave, except after a failed write: then neither file of the class is put
 * in place and both old ones stay whole. No temporary file remains.
 *
 * Exit status: 0 after success (and after --help or --version), 1 after a diagnostic
 * or when standard output could not be written, 2 after the usage text.
 */
#include "Compiler.h"

#include "CatalogueFormat.h"
#include "CompileText.h"
#include "ReplaceFile.h"
#include "SourceRules.h"
#include "TextScan.h"
#include "ToolVersion.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace
{

using tarvik::kCatalogueSuffix;
using tarvik::kHeaderSuffix;
using tarvik::kMaxErrors;
using tarvik::kNameMax;
using tarvik::source::ClassLine;

constexpr int kExitOk = 0;
constexpr int kExitFault = 1;
constexpr int kExitUsage = 2;

/* One generated file: the open stream, the name that diagnostics show, and the
   temporary name it is written under (empty when it is written in place). */
struct Output {
    FILE *Stream = nullptr;
    char Name[kNameMax + sizeof kCatalogueSuffix] = "";
    char Temp[sizeof Name + tarvik::kReplacementSuffixLen] = "";
};

/* Working state of one compiler run. */
struct Run {
    const char *SrcPath = nullptr;           /* the source, as named on the command line */
    struct stat SrcStat = {};                /* its device and inode; st_ino 0 when unknown */
    char Line[tarvik::source::kLineMax + 1]; /* the line just read */
    int LineNum = 0;                         /* number of the line in Line, from 1 */
    char PkgName[kNameMax + 1] = "";         /* current class, upper case; empty before the first */
    int ClassCode = 0;
    int ErrorNum = 0; /* errors declared so far in the current class */
    Output HFile;     /* generated header of the current class */
    Output ObjFile;   /* compiled catalogue of the current class */
};

/* The usage that a run without an argument prints: in French, as every diagnostic. */
void Usage()
{
    fputs(tarvik::compile::kMessages[size_t(tarvik::compile::Msg::Usage)].french, stdout);
}

/* The text of --help, in the language spoken: the usage, then the two options. */
void Help()
{
    using tarvik::compile::Msg;
    tarvik::tooltext::Spoken = tarvik::tooltext::ReadToolLanguage();
    fputs((Say(Msg::Usage) + Say(Msg::HelpOptions)).c_str(), stdout);
}

/* Prints a line fault: the line number, the line as read, then the message. */
void LineFault(const Run &run, const char *message)
{
    printf("\nLigne %d : %s\n%s\n", run.LineNum, run.Line, message);
}

void WriteFault(const Output &out)
{
    printf("\nEcriture du fichier \"%s\" impossible\n", out.Name);
}

/* Flushes out's stream, if open; false when a write to it failed. */
bool Flush(const Output &out)
{
    return !out.Stream || (std::fflush(out.Stream) == 0 && !std::ferror(out.Stream));
}

/*
 * Closes out's stream, if open. With keep the file is put in place under its name;
 * without, its temporary file is removed and the old file stays. Returns false when a
 * write, the close or the renaming failed.
 */
bool Close(Output &out, bool keep)
{
    if (!out.Stream)
        return true;
    const bool ok = tarvik::CloseReplacement(out.Stream, out.Name, out.Temp, keep);
    out.Stream = nullptr;
    return ok;
}

/*
 * Completes the current class, if any: ends its header and closes both files. The two
 * are put in place together, and only when both were written whole; otherwise both old
 * files stay as they were. Returns false, after the write diagnostic, when a write,
 * close or renaming failed.
 */
bool ClosePair(Run &run)
{
    bool headerOk = !run.HFile.Stream || fputs("#endif\n", run.HFile.Stream) >= 0;
    headerOk = Flush(run.HFile) && headerOk;
    const bool catalogueOk = Flush(run.ObjFile);
    const bool keep = headerOk && catalogueOk;
    headerOk = Close(run.HFile, keep) && headerOk;
    const bool catalogueClosed = Close(run.ObjFile, keep) && catalogueOk;
    if (!headerOk)
        WriteFault(run.HFile);
    else if (!catalogueClosed)
        WriteFault(run.ObjFile);
    return headerOk && catalogueClosed;
}

/* Reports a line fault, then completes the current class as every fault does. */
int FailLine(Run &run, const char *message)
{
    LineFault(run, message);
    ClosePair(run);
    return kExitFault;
}

/* Ends the run after a failed write to out: neither file of the class is put in place. */
int FailWrite(Run &run, const Output &out)
{
    WriteFault(out);
    Close(run.HFile, false);
    Close(run.ObjFile, false);
    return kExitFault;
}

/* Sets out's name: the class name followed by suffix. */
void NameOutput(Output &out, const char *pkgName, const char *suffix)
{
    const std::size_t n = strlen(pkgName); /* at most kNameMax */
    memcpy(out.Name, pkgName, n);
    memcpy(out.Name + n, suffix, strlen(suffix) + 1);
}

/* Whether the file at name is the source itself (the same device and inode). */
bool IsSource(const Run &run, const char *name)
{
    struct stat st;
    return run.SrcStat.st_ino != 0 && stat(name, &st) == 0 && st.st_dev == run.SrcStat.st_dev &&
           st.st_ino == run.SrcStat.st_ino;
}

/* Creates out for writing; prints the creation fault and returns false on failure. */
bool Create(Output &out)
{
    out.Stream = tarvik::OpenReplacement(out.Name, out.Temp, sizeof out.Temp);
    if (!out.Stream)
        printf("\nCreation du fichier \"%s\" impossible\n", out.Name);
    return out.Stream != nullptr;
}

/*
 * Handles a ".CLASS" line: completes the previous class, then reads the name and number
 * and starts the new class's two files. Returns -1 to go on, or the exit status.
 */
int CompileClassLine(Run &run)
{
    if (!ClosePair(run))
        return kExitFault;

    const ClassLine decl = tarvik::source::ParseClassLine(run.Line);
    if (decl.fault == ClassLine::MissingName)
        return FailLine(run, "Il manque le nom de classe");
    tarvik::UpperClassName(decl.name, run.PkgName);
    if (decl.fault == ClassLine::NameTooLong)
        return FailLine(run, "Nom trop long (39 caracteres au plus)");
    if (decl.fault == ClassLine::MissingNumber) {
        /* The echoed line keeps its own newline, and the message follows it directly. */
        printf("\nLigne %d : %sIl manque le numero\n", run.LineNum, run.Line);
        return kExitFault;
    }
    run.ClassCode = decl.code;

    NameOutput(run.HFile, run.PkgName, kHeaderSuffix);
    NameOutput(run.ObjFile, run.PkgName, kCatalogueSuffix);
    if (IsSource(run, run.HFile.Name) || IsSource(run, run.ObjFile.Name)) {
        printf("\nLe fichier source \"%s\" serait ecrase\n", run.SrcPath);
        return kExitFault;
    }
    if (!Create(run.HFile))
        return kExitFault;
    if (!Create(run.ObjFile)) {
        Close(run.HFile, true); /* the header stays on disk, empty */
        return kExitFault;
    }
    run.ErrorNum = 0;
    if (fprintf(run.HFile.Stream, "#ifndef _%s_ERR_H_\n#define _%s_ERR_H_\n", run.PkgName,
                run.PkgName) < 0)
        return FailWrite(run, run.HFile);
    char ident[20];
    if (fprintf(run.ObjFile.Stream, "%s\n", tarvik::CatalogueHeader(run.ClassCode, ident).data()) < 0)
        return FailWrite(run, run.ObjFile);
    return -1;
}

/* Appends n bytes of text at p; returns the end. */
char *Append(char *p, const char *text, std::size_t n)
{
    std::memcpy(p, text, n);
    return p + n;
}

/* Writes the bytes from line to end as one line of out; false when the write failed. */
bool WriteLine(const Output &out, const char *line, const char *end)
{
    const std::size_t n = std::size_t(end - line);
    return std::fwrite(line, 1, n, out.Stream) == n;
}

/*
 * Handles every other line: a line that starts (after blanks) with an error name
 * declares the next error of the current class; any other line declares nothing.
 * Returns -1 to go on, or the exit status.
 *
 * This is the compiler's hot path, so both output lines are assembled in local buffers
 * and written with one call each, instead of going through printf's format parsing.
 */
int CompileErrorLine(Run &run)
{
    const tarvik::source::ErrorLine decl = tarvik::source::ParseErrorLine(run.Line);
    if (decl.name.empty())
        return -1;
    if (run.ErrorNum == kMaxErrors)
        return FailLine(run, "Le nombre maximum d'erreurs est 65535");
    if (run.PkgName[0] == '\0')
        return FailLine(run, "Declaration d'une erreur sans declaration prealable de classe");
    if (decl.nameTooLong)
        return FailLine(run, "Nom trop long (39 caracteres au plus)");

    ++run.ErrorNum;
    const std::uint32_t code = tarvik::ErrorCode(run.ClassCode, std::uint32_t(run.ErrorNum));

    /* the entry line to the compiled catalogue first */
    char entry[tarvik::kEntryLineMax];
    char *p = tarvik::FormatEntryLine(entry, code, decl.text);
    if (!WriteLine(run.ObjFile, entry, p))
        return FailWrite(run, run.ObjFile);

    /* then "#define R_<CLASS>_<ERROR> 0x<code>\n" to the header */
    char define[sizeof "#define R_" + 2 * kNameMax + sizeof "_ 0x" + 8 + 1];
    p = Append(define, "#define R_", sizeof "#define R_" - 1);
    p = Append(p, run.PkgName, std::strlen(run.PkgName));
    *p++ = '_';
    p = Append(p, decl.name.data(), decl.name.size());
    p = Append(p, " 0x", 3);
    p = tarvik::AppendHex(p, code);
    *p++ = '\n';
    if (!WriteLine(run.HFile, define, p))
        return FailWrite(run, run.HFile);
    return -1;
}

/* Compiles the source at path; returns the exit status. */
int Compile(const char *path)
{
    FILE *src = fopen(path, "r");
    if (!src) {
        printf("\nLe fichier \"%s\" est introuvable\n", path);
        return kExitFault;
    }
    Run run;
    run.SrcPath = path;
    if (fstat(fileno(src), &run.SrcStat) != 0)
        run.SrcStat.st_ino = 0;
    int status = -1;
    while (status < 0 && fgets(run.Line, sizeof run.Line, src)) {
        ++run.LineNum;
        status = tarvik::source::IsClassLine(run.Line) ? CompileClassLine(run) : CompileErrorLine(run);
    }
    if (status < 0) {
        /* fgets gives NULL at the end and on a failed read alike */
        const bool readOk = feof(src) && !ferror(src);
        status = ClosePair(run) ? kExitOk : kExitFault;
        if (!readOk) {
            printf("\nLecture du fichier \"%s\" impossible\n", path);
            status = kExitFault;
        }
    }
    fclose(src);
    return status;
}

} // namespace

/*
 * The source is the first argument; further arguments are ignored. A first argument of
 * exactly --help or --version asks for that text instead: a source of that name is
 * compiled when given as ./--help.
 */
int tarvik::RunTarvikCompile(int argc, char **argv)
{
    int status = kExitUsage;
    if (argc < 2) {
        Usage();
    } else if (strcmp(argv[1], "--help") == 0) {
        Help();
        status = kExitOk;
    } else if (strcmp(argv[1], "--version") == 0) {
        tarvik::PrintVersion("TarvikCompile");
        status = kExitOk;
    } else {
        status = Compile(argv[1]);
    }
    return tarvik::FinishOutput(status);
}
