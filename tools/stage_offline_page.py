#!/usr/bin/env python3
"""Stage the offline page for embedding.

usage: stage_offline_page.py SRC_OFFLINE_PAGE NODE_MODULES WEB_ICONS_DIR OUT_DIR

OUT_DIR is rebuilt from scratch: the page's own files, the Latin variable-weight WOFF2 files of the
two font packages with their licence text, and the web icons rendered by tools/render_icons.py.
"""
import json
import re
import shutil
import sys
from pathlib import Path

# (staged name, npm package, file inside the package's files/ folder)
FONTS = [
    ("inter-latin.woff2", "@fontsource-variable/inter", "inter-latin-wght-normal.woff2"),
    ("jetbrains-mono-latin.woff2", "@fontsource-variable/jetbrains-mono",
     "jetbrains-mono-latin-wght-normal.woff2"),
]
ICONS = ["icon-32.png", "icon-180.png", "icon-192.png", "icon-512.png", "icon-maskable-512.png"]
OFL_HEADING = "SIL OPEN FONT LICENSE Version 1.1 - 26 February 2007"
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


class StageError(Exception):
    pass


def font_family(package_dir: Path) -> str:
    metadata = package_dir / "metadata.json"
    if metadata.is_file():
        family = json.loads(metadata.read_text(encoding="utf-8")).get("family")
        if family:
            return family
    return package_dir.name


def font_credit(staged_name: str, package_dir: Path) -> tuple[str, str]:
    """One credit line for a font, and the licence body that follows its copyright notice."""
    package = json.loads((package_dir / "package.json").read_text(encoding="utf-8"))
    licence = (package_dir / "LICENSE").read_text(encoding="utf-8")
    # The notice names the copyright holder with the project's home page in parentheses, once per
    # font file of the family; the first one is the upright font we ship.
    notice = licence.split("\n\n", 1)[0]
    match = re.search(r"(Copyright .*?)\s*\((https?://[^)\s]+)\)", notice)
    if not match:
        raise StageError(f"{package_dir}/LICENSE: no copyright notice with a home page")
    attribution, home = match.group(1).strip(), match.group(2)
    start = licence.find(OFL_HEADING)
    if start < 0:
        raise StageError(f"{package_dir}/LICENSE: not the SIL Open Font License 1.1")
    # Keep the dashed rule above the heading.
    body = licence[licence.rfind("\n", 0, licence.rfind("\n", 0, start)) + 1:]
    line = (f"{staged_name}: {font_family(package_dir)}, {package['name']} {package['version']}"
            f" - {attribution} - {home}")
    return line, body


def ofl_text(lines: list[str], body: str) -> str:
    note = ("These are the self-hosted web fonts of the Zelqa offline launcher in this directory:\n"
            "Latin subsets of variable fonts (weight axis) in WOFF2 form. Both are licensed under the\n"
            "SIL Open Font License, Version 1.1, reproduced below.\n")
    return note + "\n" + "\n".join(lines) + "\n\n" + body.rstrip("\n") + "\n"


def stage(src: Path, node_modules: Path, icons: Path, out: Path) -> None:
    if not (src / "index.html").is_file():
        raise StageError(f"{src}: no index.html")
    work = out.with_name(out.name + ".staging")
    shutil.rmtree(work, ignore_errors=True)
    shutil.copytree(src, work)

    (work / "fonts").mkdir(exist_ok=True)
    credits, bodies = [], []
    for staged_name, package, file_name in FONTS:
        package_dir = node_modules / package
        font = package_dir / "files" / file_name
        if not font.is_file():
            raise StageError(f"{font}: missing (run npm ci in the project root)")
        shutil.copyfile(font, work / "fonts" / staged_name)
        line, body = font_credit(staged_name, package_dir)
        credits.append(line)
        bodies.append(body)
    if any(b != bodies[0] for b in bodies):
        raise StageError("the font packages carry different licence texts")
    (work / "fonts" / "OFL.txt").write_text(ofl_text(credits, bodies[0]), encoding="utf-8")

    (work / "icons").mkdir(exist_ok=True)
    for name in ICONS:
        icon = icons / name
        if not icon.is_file() or icon.read_bytes()[:8] != PNG_SIGNATURE:
            raise StageError(f"{icon}: missing or not a PNG")
        shutil.copyfile(icon, work / "icons" / name)

    # Replace the previous staging only once the new one is complete.
    shutil.rmtree(out, ignore_errors=True)
    work.rename(out)


def main(argv: list[str]) -> int:
    if len(argv) != 5:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        stage(*(Path(a) for a in argv[1:]))
    except (StageError, OSError, ValueError) as error:
        print(f"stage_offline_page: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
