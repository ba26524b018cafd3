#!/usr/bin/env python3
"""tools/check-layers on a small tree: it must name each include that crosses a layer and pass the rest."""

import os
import subprocess
import sys
import tempfile

CHECKER = sys.argv[1]

# (file, include line, expected complaint or None)
CASES = [
    ("Platform/base/A.cpp", '#include "Classes/core/KLSettings.h"', "Platform/base may not include"),
    ("Platform/gfx/B.cpp", '#include "Platform/net/HttpClient.h"', "Platform/gfx may not include"),
    ("Classes/imaging/C.cpp", "#include <QImage>", "Qt (QImage) outside the screen layer"),
    ("Classes/store/D.h", "#include <QtCore/qobject.h>", "Qt (QtCore/qobject.h) outside the screen layer"),
    ("Classes/imaging/E.cpp", '#include "Classes/screens/browse/X.h"', "Classes/imaging may not include"),
    ("tools/devserver/F.cpp", '#include "Classes/store/KLAlbum.h"', "tools/devserver may not include"),
    ("Classes/service/G.cpp", '#include "Platform/net/internal/Transfer.h"', "is internal to Platform/net"),
    ("tests/base/H.cpp", '#include "Classes/core/KLSettings.h"', "tests/base may not include"),
    ("Classes/core/I.cpp", '#include "Classes/core/app/KLRootViewController.h"', "Classes/core may not include"),
    # Allowed.
    ("Classes/service/J.cpp", '#include "Platform/net/HttpClient.h"', None),
    ("Classes/editing/K.cpp", '#include "Classes/imaging/KLBitmapContext.h"', None),
    ("apps/klmobile/L.cpp", "#include <QQuickItem>", None),
    ("Classes/screens/browse/M.cpp", '#include "Classes/editing/KLImageEditor.h"', None),
    ("Platform/net/N.cpp", '#include "Platform/net/internal/Transfer.h"', None),
    ("tests/net/O.cpp", '#include "Platform/net/internal/Transfer.h"', None),
    ("Classes/core/app/P.cpp", "#include <QObject>", None),
    ("Platform/base/Q.cpp", "#include <vector>", None),
]

with tempfile.TemporaryDirectory() as root:
    for path, line, _ in CASES:
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(line + "\n")
    result = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)
    lines = result.stdout.splitlines()
    failures = []
    for path, line, complaint in CASES:
        reported = [l for l in lines if l.startswith(path + ":1:")]
        if complaint is None and reported:
            failures.append(f"{path}: allowed include reported: {reported}")
        if complaint is not None and not any(complaint in l for l in reported):
            failures.append(f"{path}: expected '{complaint}', got {reported}")
    expected_status = 1
    if result.returncode != expected_status:
        failures.append(f"exit status {result.returncode}, expected {expected_status}")
    for failure in failures:
        print(failure)
    sys.exit(1 if failures else 0)
