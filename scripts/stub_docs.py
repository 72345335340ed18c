"""Writes the module's docs into the type stubs as their docstrings, so that editors show them.

Usage: python stub_docs.py STUB   (run by scripts/stub_docs.sh, with vantle_sim importable)

Every class, method and property of vantle_sim whose doc is not empty gets, in STUB, a docstring
of that text: the doc as inspect.getdoc shows it, without the signature header that a text
signature puts in front ("name(...)\\n--\\n\\n") and cleaned as inspect.cleandoc cleans it. Every
other docstring of STUB goes. Nothing else of the file changes; a second run changes nothing.
"""

from __future__ import annotations

import ast
import inspect
import io
import re
import sys
import tokenize
from pathlib import Path
from types import ModuleType

_HEADER = re.compile(r"[\w.]+\(.*?\)\n--\n\n", re.S)


def shown_doc(doc: str | None) -> str | None:
    """The text an editor shows for a raw doc, or None when there is none."""
    if not doc:
        return None
    header = _HEADER.match(doc)
    text = inspect.cleandoc(doc[header.end() :] if header else doc)
    return text or None


def module_docs(module: ModuleType) -> dict[str, str]:
    """The shown docs of the module's classes (and the classes nested in them), and of their
    public methods and properties, by qualified name."""
    docs: dict[str, str] = {}

    def add(name: str, doc: str | None) -> None:
        text = shown_doc(doc)
        if text is not None:
            docs[name] = text

    def visit(cls: type, name: str) -> None:
        add(name, cls.__doc__)
        for member in vars(cls):
            if member.startswith("_"):
                continue
            value = getattr(cls, member)
            if inspect.isclass(value) and value.__qualname__ == f"{cls.__qualname__}.{member}":
                visit(value, f"{name}.{member}")
            elif (inspect.isroutine(value) or inspect.isgetsetdescriptor(value)
                  or inspect.ismemberdescriptor(value)):
                add(f"{name}.{member}", value.__doc__)

    for name in module.__all__:
        visit(getattr(module, name), name)
    return docs


def _docstring_lines(text: str, indent: str) -> list[str]:
    body = text.replace("\\", "\\\\").replace('"""', '\\"""')
    if body.endswith('"'):
        body = body[:-1] + '\\"'
    first, *rest = body.split("\n")
    if not rest:
        return [f'{indent}"""{first}"""']
    return [f'{indent}"""{first}', *(f"{indent}{line}" if line else "" for line in rest),
            f'{indent}"""']


def _has_docstring(node: ast.ClassDef | ast.FunctionDef) -> bool:
    first = node.body[0]
    return (isinstance(first, ast.Expr) and isinstance(first.value, ast.Constant)
            and isinstance(first.value.value, str))


def rewrite(text: str, docs: dict[str, str]) -> str:
    """TEXT, a stub, with the docstring of each class and function named in DOCS set to its text
    and every other docstring removed."""
    tree = ast.parse(text)
    nodes: list[tuple[ast.ClassDef | ast.FunctionDef, str]] = []

    def collect(body: list[ast.stmt], prefix: str) -> None:
        for node in body:
            if isinstance(node, (ast.ClassDef, ast.FunctionDef)):
                name = prefix + node.name
                nodes.append((node, name))
                if isinstance(node, ast.ClassDef):
                    collect(node.body, name + ".")

    collect(tree.body, "")
    lines = text.split("\n")
    # Where each line's comment starts, by line number (from 1).
    comments = {tok.start[0]: tok.start[1]
                for tok in tokenize.generate_tokens(io.StringIO(text).readline)
                if tok.type == tokenize.COMMENT}
    # From the end of the file back: each edit lies between its node's first line and the next
    # node's, so it leaves the lines of the nodes before it alone.
    for node, name in sorted(nodes, key=lambda item: -item[0].lineno):
        first = node.body[0]
        start = first.lineno - 1
        indent = " " * (node.col_offset + 4)
        new = _docstring_lines(docs[name], indent) if name in docs else None
        # A class's docstring has a blank line after it when more of the body follows.
        gap = [""] if isinstance(node, ast.ClassDef) else []
        if _has_docstring(node):
            end = first.end_lineno or first.lineno
            if new is not None:
                lines[start:end] = new
            elif len(node.body) == 1:
                del lines[start:end]
                header = lines[start - 1]
                at = comments.get(start)
                if at is None:
                    lines[start - 1] = header + " ..."
                else:  # the "..." goes before the header's comment
                    lines[start - 1] = f"{header[:at].rstrip()} ...  {header[at:]}"
            else:
                if gap and end < len(lines) and not lines[end].strip():
                    end += 1
                del lines[start:end]
        elif new is not None:
            line = lines[start]
            before = line[: first.col_offset].rstrip()
            if before.endswith(":"):  # a one-line body: "def f(self) -> int: ...  # comment"
                if len(node.body) == 1 and isinstance(first, ast.Expr):
                    lines[start : start + 1] = [before + line[first.end_col_offset :], *new]
                else:
                    raise SystemExit(f"{name}: cannot place a docstring in a one-line body")
            elif isinstance(node, ast.ClassDef):
                # Right after the header, before any comment that opens the body.
                at = max([node.lineno] + [b.end_lineno or b.lineno for b in node.bases]) - 1
                while not lines[at][: comments.get(at + 1)].rstrip().endswith(":"):
                    at += 1
                lines[at + 1 : at + 1] = new + gap
            else:
                lines[start:start] = new
    return "\n".join(lines)


def main() -> None:
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    import vantle_sim

    stub = Path(sys.argv[1])
    old = stub.read_text()
    new = rewrite(old, module_docs(vantle_sim))
    if new != old:
        stub.write_text(new)
        print(f"{stub}: docstrings rewritten from the module")


if __name__ == "__main__":
    main()
