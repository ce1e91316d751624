<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="cs_CZ">
<context>
    <name>CommandLine</name>
    <message>
        <source>Shows how a program reads and writes text files and picture files through the standard file dialogs.
Files named on the command line are opened at start: pictures (.bmp, .ico, .wmf, .emf, .tif, .tiff) into the picture panel, any other file into the text panel.</source>
        <translation>Ukazuje, jak program čte a ukládá textové a obrazové soubory pomocí standardních dialogů.
Soubory zadané na příkazovém řádku se otevřou při startu: obrázky (.bmp, .ico, .wmf, .emf, .tif, .tiff) do panelu s obrázkem, ostatní soubory do textového panelu.</translation>
    </message>
    <message>
        <source>Displays this help and exits.</source>
        <translation>Vypíše tuto nápovědu a skončí.</translation>
    </message>
    <message>
        <source>Displays the version and exits.</source>
        <translation>Vypíše verzi a skončí.</translation>
    </message>
    <message>
        <source>files</source>
        <translation>soubory</translation>
    </message>
    <message>
        <source>Text or picture files to open; file:// URIs are accepted.</source>
        <translation>Textové nebo obrazové soubory k otevření; lze zadat i adresy file://.</translation>
    </message>
    <message>
        <source>[files...]</source>
        <translation>[soubory...]</translation>
    </message>
</context>
</TS>
