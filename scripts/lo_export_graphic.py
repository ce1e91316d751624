"""Draws metafiles with LibreOffice, as the reference for scripts/compare-metafiles.sh.

Each metafile is opened in Draw and its graphic (not the page it lands on) exported
as a PNG of the pixel size given:
    python3 lo_export_graphic.py <list> <out-dir>
where each line of <list> is "<metafile> <width> <height> <name>". Starts its own
headless LibreOffice and ends it.
"""
import os
import subprocess
import sys
import time

import uno
from com.sun.star.beans import PropertyValue


def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


def connect(pipe):
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    for _ in range(120):
        try:
            return resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
        except Exception:
            time.sleep(0.5)
    raise RuntimeError("LibreOffice did not start")


def main():
    listing, out = sys.argv[1], sys.argv[2]
    pipe = "dialogy_compare_%d" % os.getpid()
    profile = "file:///tmp/dialogy_compare_profile_%d" % os.getpid()
    office = subprocess.Popen(["soffice", "--headless", "--norestore", "--nologo", "--nodefault",
                               "-env:UserInstallation=" + profile, "--accept=pipe,name=%s;urp;" % pipe],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        context = connect(pipe)
        desktop = context.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", context)
        for line in open(listing):
            path, width, height, name = line.split()
            target = os.path.join(out, name + ".png")
            try:
                document = desktop.loadComponentFromURL(uno.systemPathToFileUrl(os.path.abspath(path)), "_blank", 0,
                                                        (prop("Hidden", True),))
                page = document.getDrawPages().getByIndex(0)
                shape = page.getByIndex(0)
                exporter = context.ServiceManager.createInstanceWithContext(
                    "com.sun.star.drawing.GraphicExportFilter", context)
                exporter.setSourceDocument(shape)
                data = (prop("PixelWidth", int(width)), prop("PixelHeight", int(height)))
                exporter.filter((prop("URL", uno.systemPathToFileUrl(os.path.abspath(target))),
                                 prop("MediaType", "image/png"), prop("FilterData", data)))
                document.close(True)
                print("drawn", name, flush=True)
            except Exception as error:
                print("failed", name, error, flush=True)
    finally:
        try:
            desktop.terminate()
        except Exception:
            pass
        office.wait(timeout=60)


if __name__ == "__main__":
    main()
