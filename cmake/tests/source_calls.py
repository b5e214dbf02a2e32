#!/usr/bin/env python3
"""Calls the product's own code must not make, found in its sources.

- A descriptor opened without close-on-exec: every program a daemon starts would inherit it.
  Raw calls must pass their flag (SOCK_CLOEXEC, O_CLOEXEC, EFD_CLOEXEC, "e" in a stdio mode,
  ...); calls that cannot take one (accept, pipe, dup, mkstemp, the C++ file streams of
  libstdc++) have a form that can.
- Qt's blocking bus call (QDBusConnection::call, a proxy's call(), the connection
  interface's isServiceRegistered): it keeps each reply's error in the connection's one
  unlocked last-error field, which threads sharing the connection free twice. Wait for an
  asynchronous call instead (libs/quorra/clients/frame/BusCall.h).

A line that must stay as it is says why in a comment holding "source-calls: allowed".
Usage: source_calls.py <source root>; prints each finding and exits 1 when there is one.
"""

import os
import re
import sys

# The product: daemons, libraries, tools and the platform layers it links.
ROOTS = ["daemons", "libs", "tools", "platform/runtime", "platform/libcommon", "platform/can",
         "platform/eebus", "platform/kernelcrypto", "platform/teec"]
# Test code and what only tests and benchmarks build.
SKIPPED_DIRS = {"tests", "fuzz", "bench", "testsupport"}
SUFFIXES = (".cpp", ".cc", ".c", ".h", ".hpp")
ALLOWED = "source-calls: allowed"

# (name, the flag its arguments must hold, or None when the call has no close-on-exec form)
DESCRIPTOR_CALLS = {
    "socket": "SOCK_CLOEXEC",
    "socketpair": "SOCK_CLOEXEC",
    "accept": None,
    "accept4": "SOCK_CLOEXEC",
    "pipe": None,
    "pipe2": "O_CLOEXEC",
    "dup": None,
    "dup2": None,
    "dup3": "O_CLOEXEC",
    "eventfd": "EFD_CLOEXEC",
    "timerfd_create": "TFD_CLOEXEC",
    "signalfd": "SFD_CLOEXEC",
    "inotify_init": None,
    "inotify_init1": "IN_CLOEXEC",
    "epoll_create": None,
    "epoll_create1": "EPOLL_CLOEXEC",
    "memfd_create": "MFD_CLOEXEC",
    "mkstemp": None,
    "mkostemp": "O_CLOEXEC",
    "open": "O_CLOEXEC",
    "open64": "O_CLOEXEC",
    "openat": "O_CLOEXEC",
    "creat": None,
}
# Calls that take a stdio mode text as their last argument: it must hold "e".
MODE_CALLS = {"fopen", "fopen64", "freopen", "popen", "BIO_new_file"}
STREAMS = re.compile(r"\bstd::(?:i|o)?fstream\b")
BLOCKING = [
    (re.compile(r"\bisServiceRegistered\s*\("), "the connection interface's blocking isServiceRegistered"),
    (re.compile(r"(?:\.|->)call\s*\("), "Qt's blocking call()"),
    (re.compile(r"\bQDBus::(?:Block|BlockWithGui|AutoDetect)\b"), "a blocking call mode"),
]
NAMES = "|".join(sorted(set(DESCRIPTOR_CALLS) | MODE_CALLS, key=len, reverse=True))
# A call of the C library or of the platform layer that stands for the kernel's calls; the
# name after another qualifier or a member access is some other function.
CALL = re.compile(r"(?<![\w.>:])(::|std::|kernelcrypto::)?(%s)\s*\(" % NAMES)
KEYWORDS = {"return", "else", "do", "case", "throw", "not", "and", "or"}


def blank_strings(code):
    """The code with the contents of its string and character literals blanked."""
    return re.sub(r'"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', lambda m: '"' + ' ' * (len(m.group(0)) - 2) + '"', code)


def declared(code, start):
    """Whether the name at start is declared or defined there (a type before it), not called."""
    before = code[:start].rstrip()
    if not before:
        return False
    if before[-1] in "*&>":
        return True
    word = re.search(r"(\w+)$", before)
    return bool(word) and word.group(1) not in KEYWORDS


def strip_comments(text):
    """The text with comments blanked (line structure kept) and string literals kept."""
    out = []
    i = 0
    n = len(text)
    while i < n:
        c = text[i]
        if c == '/' and i + 1 < n and text[i + 1] == '/':
            j = text.find('\n', i)
            j = n if j < 0 else j
            out.append(' ' * (j - i))
            i = j
        elif c == '/' and i + 1 < n and text[i + 1] == '*':
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            out.append(''.join('\n' if ch == '\n' else ' ' for ch in text[i:j]))
            i = j
        elif c in '"\'':
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == '\\' else 1
            out.append(text[i:j + 1])
            i = j + 1
        else:
            out.append(c)
            i += 1
    return ''.join(out)


def arguments(code, start):
    """The text between the parenthesis at start and its match."""
    depth = 0
    for j in range(start, len(code)):
        if code[j] == '(':
            depth += 1
        elif code[j] == ')':
            depth -= 1
            if depth == 0:
                return code[start + 1:j]
    return code[start + 1:]


def findings(path, text):
    code = strip_comments(text)
    lines = text.split('\n')

    def allowed(offset):
        line = code.count('\n', 0, offset)
        return any(ALLOWED in l for l in lines[max(0, line - 1):line + 1])

    def where(offset):
        return "%s:%d" % (path, code.count('\n', 0, offset) + 1)

    bare = blank_strings(code)
    for m in CALL.finditer(bare):
        name = m.group(2)
        if m.group(1) == "kernelcrypto::" and name == "accept":
            continue  # the layer's accept gives a close-on-exec descriptor
        args = arguments(code, m.end() - 1)
        if allowed(m.start()) or declared(bare, m.start()):
            continue
        if not arguments(bare, m.end() - 1).strip():
            continue  # no arguments: a function of our own of that name
        if name in MODE_CALLS:
            modes = re.findall(r'"([^"]*)"', args)
            if not modes or 'e' not in modes[-1]:
                yield where(m.start()), "%s without \"e\" in its mode" % name
            continue
        flag = DESCRIPTOR_CALLS[name]
        if name in ("open", "open64", "openat") and not re.search(r"\bO_[A-Z]+", args):
            continue  # a method of that name (QFile::open, ...), not the system call
        if flag is None:
            yield where(m.start()), "%s has no close-on-exec flag: use its flagged form" % name
        elif flag not in args:
            yield where(m.start()), "%s without %s" % (name, flag)
    for m in STREAMS.finditer(bare):
        if not allowed(m.start()):
            yield where(m.start()), "a C++ file stream opens without close-on-exec"
    for pattern, what in BLOCKING:
        for m in pattern.finditer(bare):
            if allowed(m.start()) or (m.group(0).endswith("(") and not arguments(bare, m.end() - 1).strip()):
                continue
            yield where(m.start()), what + ": wait for an asynchronous call (quorra::callAndWait)"


# The checks themselves: what each must flag and what it must leave.
FLAGGED = [
    "int fd = ::socket(AF_PACKET, SOCK_RAW, htons(kEtherType));",
    "m_socket = socket(domain, type, protocol);",
    "const int client = ::accept(m_listen, nullptr, nullptr);",
    "FILE* file = std::fopen(path, \"rb\");",
    "BIO* bio = BIO_new_file(path, \"r\");",
    "const int fd = ::open(name, O_RDONLY | O_DIRECTORY);",
    "m_wake = ::eventfd(0, EFD_NONBLOCK);",
    "if (::pipe(fds) != 0)",
    "std::ifstream in(path);",
    "QDBusMessage reply = service->call(QStringLiteral(\"Method\"), 1);",
    "if (bus->interface()->isServiceRegistered(name).value())",
]
LEFT = [
    "int fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(kEtherType));",
    "const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);",
    "FILE* file = std::fopen(path, \"rbe\");",
    "if (!file.open(QIODevice::ReadOnly))",
    "qCritical(\"[SCC] ERROR writing to socket (%d)\", error);",
    "utils::CTLSSocket socket(std::move(carrier));",
    "int socket(int domain, int type, int protocol);",
    "cSocketCan* socket() const { return m_socket; }",
    "json::accept(data, end);",
    "accept();",
    "m_discovery->isServiceRegistered();",
    "const int fd = ::pipe(fds); // source-calls: allowed, given to the child",
]


def self_check():
    wrong = [c for c in FLAGGED if not list(findings("case", c))]
    wrong += [c for c in LEFT if list(findings("case", c))]
    for case in wrong:
        print("source_calls.py misjudges: %s" % case)
    return not wrong


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    if not self_check():
        return 2
    found = []
    for top in ROOTS:
        for directory, subdirs, files in os.walk(os.path.join(root, top)):
            subdirs[:] = sorted(d for d in subdirs if d not in SKIPPED_DIRS)
            for name in sorted(files):
                if name.endswith(SUFFIXES):
                    path = os.path.join(directory, name)
                    with open(path, encoding="utf-8", errors="replace") as f:
                        found.extend(findings(os.path.relpath(path, root), f.read()))
    for place, what in found:
        print("%s: %s" % (place, what))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
