#!/usr/bin/python3
"""Seeded mutants of C++ source files, found on clang's syntax tree.

Each mutant is one small change of the text at one place, chosen so that it
still compiles: a relational or arithmetic operator swapped, an integer
constant moved by one, a condition negated or forced true or false, an
expression statement deleted, ++ and -- swapped, a logical operator swapped,
a negation dropped. Needs Debian's libclang bindings (python3-clang), which
the pyenv python lacks: run it with /usr/bin/python3.

  mutants.py [--root DIR] [--count N] [--seed S] FILE...
      prints the mutants as JSON lines, a seeded sample of N (all by default)
"""
import argparse
import json
import os
import random
import sys

import clang.cindex as ci

RELATIONAL = {
    "<": ["<=", ">", "!="],
    "<=": ["<", ">="],
    ">": [">=", "<", "!="],
    ">=": [">", "<="],
    "==": ["!="],
    "!=": ["=="],
}
ARITHMETIC = {
    "+": ["-", "*"],
    "-": ["+"],
    "*": ["/", "+"],
    "/": ["*"],
    "%": ["/"],
    "<<": [">>"],
    ">>": ["<<"],
    "&": ["|"],
    "|": ["&"],
}
LOGICAL = {"&&": ["||"], "||": ["&&"]}
COMPOUND = {"+=": ["-="], "-=": ["+="], "|=": ["&="], "&=": ["|="]}
INTEGER_KINDS = {
    ci.TypeKind.BOOL, ci.TypeKind.CHAR_U, ci.TypeKind.UCHAR, ci.TypeKind.CHAR16,
    ci.TypeKind.CHAR32, ci.TypeKind.USHORT, ci.TypeKind.UINT, ci.TypeKind.ULONG,
    ci.TypeKind.ULONGLONG, ci.TypeKind.CHAR_S, ci.TypeKind.SCHAR, ci.TypeKind.SHORT,
    ci.TypeKind.INT, ci.TypeKind.LONG, ci.TypeKind.LONGLONG, ci.TypeKind.FLOAT,
    ci.TypeKind.DOUBLE, ci.TypeKind.LONGDOUBLE, ci.TypeKind.ENUM,
}
# Statements whose deletion leaves code that still compiles (a break, mostly
# a switch's, would fall through: an error under -Werror).
DELETABLE = {
    ci.CursorKind.CALL_EXPR, ci.CursorKind.BINARY_OPERATOR, ci.CursorKind.UNARY_OPERATOR,
    ci.CursorKind.COMPOUND_ASSIGNMENT_OPERATOR,
    ci.CursorKind.UNEXPOSED_EXPR, ci.CursorKind.CONTINUE_STMT,
}
CONDITIONAL = {ci.CursorKind.IF_STMT, ci.CursorKind.WHILE_STMT,
               ci.CursorKind.CONDITIONAL_OPERATOR}


def is_arithmetic(cursor):
    kind = cursor.type.get_canonical().kind
    return kind in INTEGER_KINDS


class Finder:
    def __init__(self, path, text, root):
        self.path = path
        self.text = text
        self.name = os.path.relpath(path, root)
        self.found = []

    def here(self, cursor):
        location = cursor.extent.start
        return location.file is not None and os.path.samefile(location.file.name, self.path)

    def add(self, start, end, operator, after):
        before = self.text[start:end]
        if before == after:
            return
        line = self.text.count(b"\n", 0, start) + 1
        self.found.append({
            "file": self.name, "line": line, "start": start, "end": end,
            "operator": operator, "before": before.decode(), "after": after.decode(),
        })

    def operator_token(self, cursor, children):
        """The operator token between the two operands, with its offsets."""
        if len(children) != 2:
            return None
        left_end = children[0].extent.end.offset
        right_start = children[1].extent.start.offset
        for token in cursor.get_tokens():
            offset = token.extent.start.offset
            if left_end <= offset < right_start and token.kind == ci.TokenKind.PUNCTUATION:
                return token
        return None

    def binary(self, cursor, compound):
        children = list(cursor.get_children())
        token = self.operator_token(cursor, children)
        if token is None:
            return
        spelling = token.spelling
        start, end = token.extent.start.offset, token.extent.end.offset
        if self.text[start:end].decode() != spelling:
            return  # inside a macro
        if compound:
            for other in COMPOUND.get(spelling, []):
                self.add(start, end, "arithmetic swap", other.encode())
            return
        for other in RELATIONAL.get(spelling, []):
            self.add(start, end, "relational swap", other.encode())
        # The whole expression in parentheses, so that a swap inside a chain
        # of the other operator still compiles under -Werror=parentheses.
        whole_start, whole_end = cursor.extent.start.offset, cursor.extent.end.offset
        for other in LOGICAL.get(spelling, []):
            self.add(whole_start, whole_end, "logical swap",
                     b"(" + self.text[whole_start:start] + other.encode() +
                     self.text[end:whole_end] + b")")
        if spelling in ARITHMETIC and all(is_arithmetic(child) for child in children):
            for other in ARITHMETIC[spelling]:
                self.add(start, end, "arithmetic swap", other.encode())

    def unary(self, cursor):
        tokens = list(cursor.get_tokens())
        if not tokens:
            return
        for token in (tokens[0], tokens[-1]):
            spelling = token.spelling
            start, end = token.extent.start.offset, token.extent.end.offset
            if self.text[start:end].decode() != spelling:
                continue
            if spelling in ("++", "--"):
                other = "--" if spelling == "++" else "++"
                self.add(start, end, "increment swap", other.encode())
                return
            if spelling == "!" and token is tokens[0]:
                self.add(start, end, "negation dropped", b"")
                return

    def literal(self, cursor):
        tokens = list(cursor.get_tokens())
        if len(tokens) != 1:
            return
        token = tokens[0]
        start, end = token.extent.start.offset, token.extent.end.offset
        spelling = self.text[start:end].decode()
        if spelling != token.spelling:
            return
        digits = spelling.rstrip("uUlL").replace("'", "")
        suffix = spelling[len(spelling.rstrip("uUlL")):]
        try:
            value = int(digits, 0)
        except ValueError:
            return
        for delta, name in ((1, "constant +1"), (-1, "constant -1")):
            if value + delta < 0:
                continue
            self.add(start, end, name, f"{value + delta}{suffix}".encode())

    def condition(self, cursor):
        children = list(cursor.get_children())
        if not children:
            return
        # A condition that declares a variable, or follows an init statement,
        # is left alone: its text is no expression.
        if any(child.kind in (ci.CursorKind.VAR_DECL, ci.CursorKind.DECL_STMT)
               for child in children):
            return
        condition = children[0]
        start, end = condition.extent.start.offset, condition.extent.end.offset
        if start >= end or not self.here(condition):
            return
        text = self.text[start:end]
        self.add(start, end, "condition negated", b"!(" + text + b")")
        self.add(start, end, "condition true", b"true")
        self.add(start, end, "condition false", b"false")

    def statements(self, cursor):
        for child in cursor.get_children():
            if child.kind not in DELETABLE or not self.here(child):
                continue
            start, end = child.extent.start.offset, child.extent.end.offset
            rest = self.text[end:end + 64]
            semicolon = rest.find(b";")
            if semicolon < 0 or rest[:semicolon].strip():
                continue
            self.add(start, end + semicolon + 1, "statement deleted", b"")

    def walk(self, cursor):
        for child in cursor.get_children():
            if child.extent.start.file is not None and not self.here(child):
                continue
            kind = child.kind
            if kind == ci.CursorKind.BINARY_OPERATOR:
                self.binary(child, compound=False)
            elif kind == ci.CursorKind.COMPOUND_ASSIGNMENT_OPERATOR:
                self.binary(child, compound=True)
            elif kind == ci.CursorKind.UNARY_OPERATOR:
                self.unary(child)
            elif kind == ci.CursorKind.INTEGER_LITERAL:
                self.literal(child)
            elif kind in CONDITIONAL:
                self.condition(child)
            elif kind == ci.CursorKind.COMPOUND_STMT:
                self.statements(child)
            if kind in (ci.CursorKind.STATIC_ASSERT, ci.CursorKind.ENUM_DECL):
                continue
            self.walk(child)


def include_flags(root):
    flags = ["-std=c++17", "-xc++"]
    for folder in ("src", "src/core", "src/protocol", "src/net", "src/util", "src/platform",
                   "src/platform/include"):
        flags.append("-I" + os.path.join(root, folder))
    return flags


def mutants_of(path, root):
    index = ci.Index.create()
    unit = index.parse(path, args=include_flags(root))
    errors = [d for d in unit.diagnostics if d.severity >= ci.Diagnostic.Error]
    for error in errors[:5]:
        print(f"mutants.py: {error}", file=sys.stderr)
    with open(path, "rb") as source:
        text = source.read()
    finder = Finder(path, text, root)
    finder.walk(unit.cursor)
    seen = set()
    unique = []
    for mutant in finder.found:
        key = (mutant["start"], mutant["end"], mutant["after"])
        if key not in seen:
            seen.add(key)
            unique.append(mutant)
    return unique


def sample(every, count, seed):
    """A seeded sample of count mutants (all when count is 0), numbered."""
    chosen = list(every)
    if 0 < count < len(every):
        chosen = random.Random(seed).sample(every, count)
        chosen.sort(key=lambda m: (m["file"], m["start"], m["after"]))
    for index, mutant in enumerate(chosen, 1):
        mutant["id"] = index
    return chosen


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("files", nargs="+")
    parser.add_argument("--root", default=".")
    parser.add_argument("--count", type=int, default=0)
    parser.add_argument("--seed", type=int, default=1)
    options = parser.parse_args()
    every = []
    for path in options.files:
        every.extend(mutants_of(os.path.abspath(path), os.path.abspath(options.root)))
    chosen = sample(every, options.count, options.seed)
    print(f"mutants.py: {len(every)} mutants, {len(chosen)} chosen", file=sys.stderr)
    for mutant in chosen:
        print(json.dumps(mutant))


if __name__ == "__main__":
    main()
