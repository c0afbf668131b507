#!/usr/bin/env python3
"""pe_tables.py - reads the export and import tables of the built DLLs.

Asserts for the filter DLL:
  * exports exactly DllMain @1, fltInfo @100, fltLoad @101, fltSave @102,
    under those plain names, ordinals 2 to 99 empty, nothing else;
  * imports the eight kernel services from the kernel library by ordinal
    only (126, 188, 189, 190, 191, 192, 282, 283) and nothing else from it;
  * imports from no other library but the system's own (KERNEL32, msvcrt:
    the static runtime's startup), no compiler runtime DLL, no delay-loaded
    library, and no file or memory function of the system.
And for the module's own object files (with nm): they reach outside
themselves only for the kernel imports and a few compiler helpers - no file
or memory call of their own.
And for the stand-in kernel: the eight services by ordinal only, without
names.

Prints the tables it read. Exit status 0 when every assertion holds.
"""
import argparse
import re
import struct
import subprocess
import sys

KERNEL_ORDINALS = {126, 188, 189, 190, 191, 192, 282, 283}
FILTER_EXPORTS = {1: "DllMain", 100: "fltInfo", 101: "fltLoad", 102: "fltSave"}
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll"}
COMPILER_RUNTIME = re.compile(r"^(libgcc|libstdc\+\+|libwinpthread|libssp|"
                              r"libatomic|libgomp|libquadmath)", re.I)
# System file and memory functions that the DLL must not import. The C
# heap functions are not among them: the static runtime's startup imports
# calloc, realloc and free for its exit table; that the module's own code
# calls none of them is checked on its object files.
FILE_OR_MEMORY = re.compile(
    r"^(Create|Open|Read|Write|Delete|Copy|Move|Replace|Lock|Unlock)File|"
    r"^SetFilePointer|^SetEndOfFile|^GetFileSize|^FlushFileBuffers|"
    r"^CreateFileMapping|^MapViewOfFile|^_?l(open|read|write|close|creat)$|"
    r"^(Heap|Global|Local|Virtual)(Alloc|ReAlloc|Free|Create)|"
    r"^_?(f?open|fread|fclose|fseek|_?read|_?write|_?lseek|_?close|_?creat|"
    r"_?sopen)$")
# What the module's own objects may leave undefined: the kernel imports, the
# compiler's memory-copy helpers, the system's text copy of the probe, and
# libgcc's arithmetic helpers.
OWN_OBJECTS_MAY_USE = re.compile(
    r"^__imp__hostKernel(Open|Close|Read|Write|Seek|Alloc|Free|SetPalette)"
    r"(@\d+)?$|^_mem(cpy|move|set|cmp)$|^(__imp_)?_lstrcpyA@8$|"
    r"^___\w+[sdt]i[23]$|^___chkstk(_ms)?$|^__alloca$")

IMAGE_FILE_MACHINE_I386 = 0x14C
IMAGE_FILE_DLL = 0x2000


class PeFile:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        self.path = path
        d = self.data
        if d[:2] != b"MZ":
            raise ValueError(f"{path}: no MZ header")
        pe = struct.unpack_from("<I", d, 0x3C)[0]
        if d[pe:pe + 4] != b"PE\0\0":
            raise ValueError(f"{path}: no PE signature")
        (self.machine, sections, _, _, _, optional_size,
         self.characteristics) = struct.unpack_from("<HHIIIHH", d, pe + 4)
        opt = pe + 24
        magic = struct.unpack_from("<H", d, opt)[0]
        if magic != 0x10B:
            raise ValueError(f"{path}: not a PE32 image (magic {magic:#x})")
        directories = struct.unpack_from("<I", d, opt + 92)[0]
        self.dirs = [struct.unpack_from("<II", d, opt + 96 + 8 * i)
                     for i in range(directories)]
        self.sections = []
        table = opt + optional_size
        for i in range(sections):
            (name, vsize, va, rawsize, rawptr) = struct.unpack_from(
                "<8sIIII", d, table + 40 * i)
            self.sections.append((va, max(vsize, rawsize), rawptr, rawsize))

    def offset(self, rva):
        for va, size, rawptr, rawsize in self.sections:
            if va <= rva < va + size:
                if rva - va >= rawsize:
                    raise ValueError(f"RVA {rva:#x} is not in the file")
                return rawptr + rva - va
        raise ValueError(f"RVA {rva:#x} outside every section")

    def u32(self, rva):
        return struct.unpack_from("<I", self.data, self.offset(rva))[0]

    def u16(self, rva):
        return struct.unpack_from("<H", self.data, self.offset(rva))[0]

    def text(self, rva):
        start = self.offset(rva)
        return self.data[start:self.data.index(b"\0", start)].decode("ascii")

    def directory(self, index):
        return self.dirs[index] if index < len(self.dirs) else (0, 0)

    def exports(self):
        """(dll name, {ordinal: rva}, {name: ordinal}, forwarders)"""
        rva, size = self.directory(0)
        if rva == 0:
            return None, {}, {}, set()
        (_, _, _, _, name, base, nfunc, nnames, afunc, anames,
         aords) = struct.unpack_from("<IIHHIIIIIII", self.data,
                                     self.offset(rva))
        functions = {}
        forwarders = set()
        for i in range(nfunc):
            f = self.u32(afunc + 4 * i)
            if f:
                functions[base + i] = f
                if rva <= f < rva + size:
                    forwarders.add(base + i)
        names = {}
        for i in range(nnames):
            names[self.text(self.u32(anames + 4 * i))] = (
                base + self.u16(aords + 2 * i))
        return self.text(name), functions, names, forwarders

    def imports(self):
        """[(dll, [ordinal or name, ...])]"""
        rva, _ = self.directory(1)
        result = []
        if rva == 0:
            return result
        while True:
            (lookup, _, _, name, thunk) = struct.unpack_from(
                "<IIIII", self.data, self.offset(rva))
            if name == 0:
                break
            entries = []
            t = lookup or thunk
            while True:
                v = self.u32(t)
                if v == 0:
                    break
                if v & 0x80000000:
                    entries.append(v & 0xFFFF)
                else:
                    entries.append(self.text(v + 2))
                t += 4
            result.append((self.text(name), entries))
            rva += 20
        return result

    def delay_imports(self):
        rva, _ = self.directory(13)
        names = []
        if rva == 0:
            return names
        while True:
            fields = struct.unpack_from("<8I", self.data, self.offset(rva))
            if fields[1] == 0:
                break
            names.append(self.text(fields[1]))
            rva += 32
        return names


class Checker:
    def __init__(self):
        self.failures = 0

    def check(self, ok, what):
        if not ok:
            self.failures += 1
            print(f"FAIL: {what}")
        return ok


def print_exports(pe, dll, functions, names):
    by_ordinal = {o: n for n, o in names.items()}
    print(f"{pe.path}: export table of {dll}")
    for ordinal in sorted(functions):
        print(f"  @{ordinal:<4} {by_ordinal.get(ordinal, '(no name)'):<24}"
              f" rva {functions[ordinal]:#x}")


def print_imports(pe, imports):
    print(f"{pe.path}: import table")
    for dll, entries in imports:
        shown = ", ".join(f"@{e}" if isinstance(e, int) else e
                          for e in entries)
        print(f"  {dll}: {shown}")


def check_filter(c, path, kernel_name):
    pe = PeFile(path)
    c.check(pe.machine == IMAGE_FILE_MACHINE_I386,
            f"machine {pe.machine:#x}, expected i386")
    c.check(pe.characteristics & IMAGE_FILE_DLL, "not marked as a DLL")

    dll, functions, names, forwarders = pe.exports()
    print_exports(pe, dll, functions, names)
    c.check(dll is not None and dll.lower() == "vornflt.dll",
            f"export table names the library {dll!r}")
    c.check(set(functions) == set(FILTER_EXPORTS),
            f"exported ordinals {sorted(functions)}, expected "
            f"{sorted(FILTER_EXPORTS)}")
    c.check(names == {n: o for o, n in FILTER_EXPORTS.items()},
            f"exported names {names}")
    c.check(not forwarders, f"forwarded exports {sorted(forwarders)}")
    c.check(len(set(functions.values())) == len(functions),
            "two ordinals share one address")

    imports = pe.imports()
    print_imports(pe, imports)
    kernel = [e for d, e in imports if d.lower() == kernel_name.lower()]
    if c.check(len(kernel) == 1, f"{kernel_name} imported {len(kernel)} times"):
        entries = kernel[0]
        named = [e for e in entries if not isinstance(e, int)]
        c.check(not named, f"kernel services imported by name: {named}")
        c.check(sorted(e for e in entries if isinstance(e, int)) ==
                sorted(KERNEL_ORDINALS),
                f"kernel ordinals {sorted(entries, key=str)}, expected "
                f"{sorted(KERNEL_ORDINALS)}")
    others = [d for d, _ in imports if d.lower() != kernel_name.lower()]
    runtime = [d for d in others if COMPILER_RUNTIME.match(d)]
    c.check(not runtime, f"compiler runtime DLLs imported: {runtime}")
    c.check(all(d.lower() in SYSTEM_DLLS for d in others),
            f"libraries other than the system's: "
            f"{[d for d in others if d.lower() not in SYSTEM_DLLS]}")
    for d, entries in imports:
        if d.lower() == kernel_name.lower():
            continue
        bad = [e for e in entries if not isinstance(e, int) and
               FILE_OR_MEMORY.search(e)]
        c.check(not bad, f"file or memory functions imported from {d}: {bad}")
        c.check(all(not isinstance(e, int) for e in entries),
                f"system functions of {d} imported by ordinal")
    delayed = pe.delay_imports()
    c.check(not delayed, f"delay-loaded libraries: {delayed}")
    print("  system libraries: " +
          (", ".join(others) if others else "none") +
          " (the static runtime's startup)")


def check_kernel(c, path):
    pe = PeFile(path)
    dll, functions, names, _ = pe.exports()
    print_exports(pe, dll, functions, names)
    c.check(KERNEL_ORDINALS <= set(functions),
            f"stand-in kernel lacks ordinals "
            f"{sorted(KERNEL_ORDINALS - set(functions))}")
    named = {n: o for n, o in names.items() if o in KERNEL_ORDINALS}
    c.check(not named, f"stand-in kernel names its services: {named}")


def check_objects(c, nm, objects):
    defined, undefined = set(), set()
    for obj in objects:
        out = subprocess.run([nm, obj], check=True, capture_output=True,
                             text=True).stdout
        for line in out.splitlines():
            parts = line.split()
            if len(parts) == 2 and parts[0] == "U":
                undefined.add(parts[1])
            elif len(parts) == 3 and parts[1] not in "Uu":
                defined.add(parts[2])
    external = sorted(undefined - defined)
    print("module's own objects reach outside for: " + ", ".join(external))
    bad = [s for s in external if not OWN_OBJECTS_MAY_USE.match(s)]
    c.check(not bad, f"the module's own code calls {bad}")
    used = {m.group(1) for s in external
            for m in [re.match(r"^__imp__hostKernel(\w+?)(@\d+)?$", s)] if m}
    c.check(len(used) == 8, f"kernel services used: {sorted(used)}")


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--filter", required=True)
    p.add_argument("--kernel", required=True, help="the stand-in kernel DLL")
    p.add_argument("--kernel-name", required=True,
                   help="file name of the kernel library the filter imports")
    p.add_argument("--nm")
    p.add_argument("--objects", nargs="*", default=[],
                   help="the module's own object files and archives")
    args = p.parse_args()
    c = Checker()
    check_filter(c, args.filter, args.kernel_name)
    check_kernel(c, args.kernel)
    if args.nm:
        objects = [o for arg in args.objects for o in arg.split(";") if o]
        c.check(bool(objects), "no object files given")
        check_objects(c, args.nm, objects)
    print("PE tables: " + ("ok" if c.failures == 0
                           else f"{c.failures} failure(s)"))
    return 0 if c.failures == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
