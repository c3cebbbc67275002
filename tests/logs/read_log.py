#!/usr/bin/python3
"""Reads a log file with Python's own XML parser and prints its tree as JSON.

The tests use it as a second, independent reader of what the logs write.
"""
import json
import sys
import xml.etree.ElementTree as ET


def as_dict(element):
    return {
        "tag": element.tag,
        "attrib": element.attrib,
        "text": element.text or "",
        "children": [as_dict(child) for child in element],
    }


def main():
    with open(sys.argv[1], "rb") as log_file:
        first_line = log_file.readline().decode("ascii").strip()
    root = ET.parse(sys.argv[1]).getroot()
    json.dump({"declaration": first_line, "root": as_dict(root)}, sys.stdout, ensure_ascii=True)


if __name__ == "__main__":
    main()
