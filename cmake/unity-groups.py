#!/usr/bin/env python3
"""Splits a target's sources into unity batches whose files can share one translation unit.

usage: unity-groups.py BATCH_SIZE FILE...
Prints one line "GROUP FILE" for each file that may join a batch. Files are batched in the order given, each
into the first batch that has room and where no other file gives a file-local name (a declaration at file
scope inside an anonymous namespace, or a file-scope static) the same spelling: in one translation unit the
two would be a redefinition. Files that must compile alone are left out: those that switch the compiler to
another instruction set (#pragma GCC target, the AVX-512 target headers), whose switch would reach the files
after them.

The scan reads the code as clang-format lays it out: file-scope declarations start in the first column.
"""
import re
import sys

ANONYMOUS_OPEN = re.compile(r"^namespace\s*\{")
NAMESPACE_CLOSE = re.compile(r"^\}\s*//\s*namespace\s*$")
TYPE_NAME = re.compile(r"^(?:template\s*<.*>\s*)?(?:struct|class|union|enum(?:\s+class)?)\s+(?:\[\[[^\]]*\]\]\s*)?(\w+)")
ALIAS_NAME = re.compile(r"^using\s+(\w+)\s*=")
DECLARED_NAME = re.compile(r"(\w+)\s*(?:\(|=|\{|;|\[)")
SWITCHES_TARGET = re.compile(r'^\s*#\s*pragma\s+(GCC|clang)\s+(target|attribute)|TargetBegin\.h"')
MACRO_CALL = re.compile(r"^[A-Z][A-Z0-9_]*\(")
USING_DECLARATION = re.compile(r"^using\s+[\w:]+\s*;")
SKIPPED_STARTS = ("}", "#", "//", "/*", "*", "namespace", "using namespace", "TEST", "extern \"C\"")


def file_local_names(path):
    """The names a file declares at file scope that other files may declare again."""
    names = set()
    anonymous = 0
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            if SWITCHES_TARGET.search(line):
                return None
            if not line[:1].strip():
                continue  # indented: inside a function, a class or a continued declaration
            if ANONYMOUS_OPEN.match(line):
                anonymous += 1
                continue
            if NAMESPACE_CLOSE.match(line):
                anonymous = max(0, anonymous - 1)
                continue
            stripped = line.strip()
            if anonymous == 0 and not stripped.startswith("static "):
                continue
            if stripped.startswith(SKIPPED_STARTS) or MACRO_CALL.match(stripped) or USING_DECLARATION.match(stripped):
                continue  # a macro (a test's registration) or a using-declaration may come twice
            match = TYPE_NAME.match(stripped) or ALIAS_NAME.match(stripped)
            if not match:
                head = re.sub(r"<[^<>]*>", "", re.sub(r"<[^<>]*>", "", stripped))  # template arguments
                match = DECLARED_NAME.search(head)
            if match and match.group(1) not in ("operator", "const", "noexcept", "override"):
                names.add(match.group(1))
    return names


def main():
    batch_size = int(sys.argv[1])
    batches = []  # [files, names]
    for path in sys.argv[2:]:
        names = file_local_names(path)
        if names is None:
            continue
        for batch in batches:
            if len(batch[0]) < batch_size and not (batch[1] & names):
                batch[0].append(path)
                batch[1] |= names
                break
        else:
            batches.append([[path], set(names)])
    for number, (files, _) in enumerate(batches):
        if len(files) < 2:
            continue  # alone: as quick on its own
        for path in files:
            print(f"{number} {path}")


if __name__ == "__main__":
    main()
