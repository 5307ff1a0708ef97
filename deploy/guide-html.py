#!/usr/bin/env python3
"""The operator's guide as one HTML page for the desktop entry's action: guide-html.py IN.md OUT.html"""
import sys

import markdown

source, target = sys.argv[1], sys.argv[2]
with open(source, encoding="utf-8") as f:
    text = f.read()
body = markdown.markdown(text, extensions=["tables", "fenced_code", "toc"])
title = next((line[2:].strip() for line in text.splitlines() if line.startswith("# ")), "操作手册")
page = f"""<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<title>{title}</title>
<style>
body {{ font-family: "Noto Sans CJK SC", "WenQuanYi Micro Hei", sans-serif; max-width: 60em;
       margin: 2em auto; padding: 0 1em; line-height: 1.6; }}
img {{ max-width: 100%; border: 1px solid #aaa; }}
table {{ border-collapse: collapse; }}
th, td {{ border: 1px solid #aaa; padding: 0.3em 0.6em; vertical-align: top; }}
code {{ background: #f2f2f2; }}
</style>
</head>
<body>
{body}
</body>
</html>
"""
with open(target, "w", encoding="utf-8") as f:
    f.write(page)
