#!/usr/bin/env python3
"""cmake/unity-groups.py on a small tree: files that declare the same file-local name never share a batch,
files that switch the instruction set compile alone, and the rest fill batches of the given size in order."""
import os
import subprocess
import sys
import tempfile

FILES = {
    # the same helper in two files' anonymous namespaces, and the same static constant in two more
    "a.cpp": "namespace {\n\nint helper(int x) {\n  return x;\n}\n\n}  // namespace\n\nint a() { return helper(1); }\n",
    "b.cpp": "namespace {\n\nconstexpr int kLimit = 3;\nint helper(int x) {\n  return x + kLimit;\n}\n\n}  // namespace\n",
    "c.cpp": "static const char* kName = \"c\";\n\nstruct Local {\n  int helper = 0;\n};\n",
    "d.cpp": "static const char* kName = \"d\";\n",
    # a type of the same name in two anonymous namespaces
    "e.cpp": "namespace {\nstruct Row {\n  int value;\n};\n}  // namespace\n",
    "f.cpp": "namespace {\nstruct Row {\n  double value;\n};\n}  // namespace\n",
    # switches the instruction set for the rest of its translation unit
    "g.cpp": "#pragma GCC target(\"avx2\")\nint g() { return 0; }\n",
    "h.cpp": "#include \"KLAVX512TargetBegin.h\"\nint h() { return 0; }\n#include \"KLAVX512TargetEnd.h\"\n",
    # declarations in named namespaces and test registrations may repeat
    "i.cpp": "namespace app {\nint shared();\n}\nTEST(Suite, One) {}\nINSTANTIATE_TEST_SUITE_P(All, Suite, x);\n",
    "j.cpp": "namespace app {\nint shared();\n}\nTEST(Suite, Two) {}\nINSTANTIATE_TEST_SUITE_P(All, Suite, x);\n",
}


def batches(script, folder, size, names):
    out = subprocess.run([sys.executable, script, str(size)] + [os.path.join(folder, n) for n in names],
                         check=True, capture_output=True, text=True).stdout
    groups = {}
    for line in out.splitlines():
        group, path = line.split(" ", 1)
        groups.setdefault(group, []).append(os.path.basename(path))
    return sorted(groups.values())


def main():
    script = sys.argv[1]
    failures = []

    def expect(what, got, wanted):
        if got != wanted:
            failures.append(f"{what}: got {got}, wanted {wanted}")

    with tempfile.TemporaryDirectory() as folder:
        for name, text in FILES.items():
            with open(os.path.join(folder, name), "w") as f:
                f.write(text)
        names = sorted(FILES)
        expect("batches of 8", batches(script, folder, 8, names),
               [["a.cpp", "c.cpp", "e.cpp", "i.cpp", "j.cpp"], ["b.cpp", "d.cpp", "f.cpp"]])
        expect("batches of 2", batches(script, folder, 2, names),
               [["a.cpp", "c.cpp"], ["b.cpp", "d.cpp"], ["e.cpp", "i.cpp"], ["f.cpp", "j.cpp"]])
        # A file alone in its batch is not printed: it compiles on its own.
        expect("one file", batches(script, folder, 8, ["a.cpp"]), [])
        expect("only clashes", batches(script, folder, 8, ["a.cpp", "b.cpp"]), [])
    for failure in failures:
        print(failure)
    if failures:
        return 1
    print("unity-groups: every batch as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main())
