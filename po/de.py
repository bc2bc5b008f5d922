HEADER = r'''
# German translation of Orza.
# This file is distributed under the same licence as Orza (MIT).
msgid ""
msgstr ""
"Project-Id-Version: Orza 0.1.0\n"
"Report-Msgid-Bugs-To: https://github.com/orza-app/orza/issues\n"
"PO-Revision-Date: 2026-12-19 12:00+0000\n"
"Last-Translator: The Orza developers <maintainers@orza.app>\n"
"Language-Team: German\n"
"Language: de\n"
"MIME-Version: 1.0\n"
"Content-Type: text/plain; charset=UTF-8\n"
"Content-Transfer-Encoding: 8bit\n"
"Plural-Forms: nplurals=2; plural=(n != 1);\n"
'''
TRANSLATIONS = {
    "Orza": "Orza",
    "Markdown Viewer": "Markdown-Betrachter",
    "Read Markdown documents as styled pages that follow the file as it changes":
        "Markdown-Dokumente als gestaltete Seiten lesen, die der Datei folgen, wenn sie sich ändert",
    "markdown;md;document;reader;preview;gfm;":
        "markdown;md;Dokument;Betrachter;Leser;Vorschau;gfm;",
    "Fast, lightweight Markdown viewer": "Schneller, schlanker Markdown-Betrachter",
    "Orza shows Markdown files as styled, readable pages. Each file opens in its own window, and the window follows the file: when another program saves it, the page updates in place and keeps its scroll position. Orza only reads documents and never changes them.":
        "Orza zeigt Markdown-Dateien als gestaltete, gut lesbare Seiten. Jede Datei öffnet sich in einem eigenen Fenster, und das Fenster folgt der Datei: Speichert ein anderes Programm sie, wird die Seite an Ort und Stelle aktualisiert und behält ihre Bildlaufposition. Orza liest Dokumente nur und verändert sie nie.",
    "GitHub-flavoured Markdown: tables, strikethrough, autolinks, task lists and footnotes":
        "Markdown im GitHub-Stil: Tabellen, Durchstreichen, automatische Links, Aufgabenlisten und Fußnoten",
    "GitHub's alerts, math and emoji shortcodes": "Hinweisblöcke, Formeln und Emoji-Kürzel wie auf GitHub",
    "Syntax-highlighted code blocks": "Codeblöcke mit Syntaxhervorhebung",
    "An optional table of contents beside the page": "Auf Wunsch ein Inhaltsverzeichnis neben der Seite",
    "Front matter shown in a collapsible block": "Vorspann (Front Matter) in einem einklappbaren Block",
    "Images, audio and video next to the document appear in the page":
        "Bilder, Audio und Video neben dem Dokument erscheinen in der Seite",
    "Find in page, zoom, printing and a light and a dark appearance":
        "Suchen in der Seite, Zoom, Drucken und ein helles und ein dunkles Erscheinungsbild",
    "Links to other Markdown files open them in Orza; web links open in the browser":
        "Links auf andere Markdown-Dateien öffnen diese in Orza, Web-Links öffnen sich im Browser",
    "The Orza developers": "Die Orza-Entwickler",
    "A document in the light appearance": "Ein Dokument im hellen Erscheinungsbild",
    "The same document in the dark appearance": "Dasselbe Dokument im dunklen Erscheinungsbild",
    "Finding text in the page": "Text in der Seite suchen",
    "The page without its table of contents": "Die Seite ohne Inhaltsverzeichnis",
    "A zoomed-in page": "Eine vergrößerte Seite",
    "First release.": "Erste Veröffentlichung.",
    "markdown": "Markdown",
    "viewer": "Betrachter",
    "reader": "Leser",
    "document": "Dokument",
    # The program.
    "Print the version and exit": "Die Version ausgeben und beenden",
    "[FILE…]": "[DATEI …]",
    "Shows each Markdown FILE in a window of its own, in the running Orza when there is one.\nA FILE may end in #heading to open the document at that heading, as in\nnotes.md#install. Without a FILE, Orza asks for one.":
        "Zeigt jede Markdown-DATEI in einem eigenen Fenster, im laufenden Orza, falls es eines gibt.\nEine DATEI kann auf #Überschrift enden, um das Dokument an dieser Überschrift zu öffnen, wie in\nnotizen.md#installation. Ohne DATEI fragt Orza nach einer.",
    "Version %s": "Version %s",
    "Fast, lightweight Markdown viewer.": "Schneller, schlanker Markdown-Betrachter.",
    "Markdown: cmark-gfm (BSD-2-Clause)": "Markdown: cmark-gfm (BSD-2-Clause)",
    "Syntax highlighting: highlight.js (BSD-3-Clause)": "Syntaxhervorhebung: highlight.js (BSD-3-Clause)",
    "Built with": "Erstellt mit",
    "Math typesetting: KaTeX (MIT)": "Formelsatz: KaTeX (MIT)",
    "Diagrams: mermaid (MIT)": "Diagramme: mermaid (MIT)",
    "Emoji shortcodes: gemoji (MIT)": "Emoji-Kürzel: gemoji (MIT)",
    "translator-credits": "Die Orza-Entwickler <maintainers@orza.app>",
    # The menu bar.
    "Hide Contents": "Inhaltsverzeichnis ausblenden",
    "Show Contents": "Inhaltsverzeichnis anzeigen",
    "About Orza": "Info zu Orza",
    "Keyboard Shortcuts": "Tastenkürzel",
    "Quit Orza": "Orza beenden",
    "File": "Datei",
    "Open…": "Öffnen …",
    "Open Recent": "Zuletzt geöffnet",
    "Clear Menu": "Liste leeren",
    "Close": "Schließen",
    "Reload": "Neu laden",
    "Show in File Manager": "In Dateiverwaltung anzeigen",
    "Print…": "Drucken …",
    "Edit": "Bearbeiten",
    "Copy": "Kopieren",
    "Select All": "Alles auswählen",
    "Find": "Suchen",
    "Find…": "Suchen …",
    "Find Next": "Weitersuchen",
    "Find Previous": "Rückwärts suchen",
    "Use Selection for Find": "Auswahl für die Suche verwenden",
    "View": "Ansicht",
    "Actual Size": "Originalgröße",
    "Zoom In": "Vergrößern",
    "Zoom Out": "Verkleinern",
    "Enter Full Screen": "Vollbild",
    "Window": "Fenster",
    "Minimize": "Minimieren",
    ("window", "Zoom"): "Maximieren",
    # The shortcuts window.
    "Application": "Anwendung",
    "Open a document": "Ein Dokument öffnen",
    "Keyboard shortcuts": "Tastenkürzel",
    "Quit": "Beenden",
    "Close the window": "Das Fenster schließen",
    "Document": "Dokument",
    "Show in the file manager": "In der Dateiverwaltung anzeigen",
    "Print": "Drucken",
    "Select all": "Alles auswählen",
    "Find in document": "Im Dokument suchen",
    "Find next": "Weitersuchen",
    "Find previous": "Rückwärts suchen",
    "Find the selected text": "Den ausgewählten Text suchen",
    "Next match (in the find field)": "Nächster Treffer (im Suchfeld)",
    "Previous match (in the find field)": "Vorheriger Treffer (im Suchfeld)",
    "Close the find bar": "Die Suchleiste schließen",
    "Show or hide the table of contents": "Das Inhaltsverzeichnis ein- oder ausblenden",
    "Actual size": "Originalgröße",
    "Zoom in": "Vergrößern",
    "Zoom out": "Verkleinern",
    "Full screen": "Vollbild",
    # Opening documents.
    "The document “%s” could not be opened.": "Das Dokument »%s« konnte nicht geöffnet werden.",
    "_OK": "_OK",
    "Open": "Öffnen",
    "_Cancel": "_Abbrechen",
    "_Open": "Ö_ffnen",
    "Markdown": "Markdown",
    "All files": "Alle Dateien",
    "The file does not exist.": "Die Datei existiert nicht.",
    "You do not have permission to read it.": "Sie haben keine Berechtigung, sie zu lesen.",
    "It is a folder, not a file.": "Es ist ein Ordner, keine Datei.",
    "It is a link that points back at itself.": "Es ist eine Verknüpfung, die auf sich selbst verweist.",
    "Its name is too long.": "Ihr Name ist zu lang.",
    "It is not a regular file.": "Es ist keine reguläre Datei.",
    # The window and the find bar.
    "Untitled": "Unbenannt",
    "Show or hide the table of contents (Ctrl+Alt+S)": "Inhaltsverzeichnis ein- oder ausblenden (Strg+Alt+S)",
    "Contents": "Inhalt",
    "Find in document (Ctrl+F)": "Im Dokument suchen (Strg+F)",
    "Converting the document…": "Das Dokument wird umgewandelt …",
    "Not found": "Nicht gefunden",
    "Previous match (Shift+Ctrl+G)": "Vorheriger Treffer (Umschalt+Strg+G)",
    "Next match (Ctrl+G)": "Nächster Treffer (Strg+G)",
    "Done": "Fertig",
    # The page.
    "Note": "Hinweis",
    "Tip": "Tipp",
    "Important": "Wichtig",
    "Warning": "Warnung",
    "Caution": "Vorsicht",
    "Front matter": "Vorspann",
    "This document is too large to show in full: the first %s of %s are shown.":
        "Dieses Dokument ist zu groß, um es vollständig anzuzeigen: Die ersten %s von %s werden angezeigt.",
    "No headings": "Keine Überschriften",
    "Copy code": "Code kopieren",
    "Copied": "Kopiert",
    # orza-render.
    "FILE": "DATEI",
    "Prints the HTML fragment that Orza shows for the Markdown file FILE: the front matter block, if any,\nfollowed by the converted body.":
        "Gibt das HTML-Fragment aus, das Orza für die Markdown-Datei DATEI zeigt: den Vorspann-Block, falls vorhanden,\ngefolgt vom umgewandelten Inhalt.",
    "usage: orza-render [OPTION…] FILE (see orza-render --help)":
        "Aufruf: orza-render [OPTION …] DATEI (siehe orza-render --help)",
    "cannot read": "Lesen nicht möglich",
    "cannot write the output": "Die Ausgabe kann nicht geschrieben werden",
    "Leave Full Screen": "Vollbild verlassen",
    "Go to the top of the page": "Zum Anfang der Seite springen",
    "Go to the end of the page": "Zum Ende der Seite springen",
    "%u of %u": ("%u von %u", "%u von %u"),
    "%u match": ("%u Treffer", "%u Treffer"),
    "This document is not shown.": "Dieses Dokument wird nicht angezeigt.",
    "Each time it was shown, the web process that draws Orza’s pages stopped. It is shown again when the file changes.":
        "Jedes Mal, wenn es angezeigt wurde, ist der Webprozess beendet worden, der Orzas Seiten zeichnet. Es wird wieder angezeigt, sobald sich die Datei ändert.",
    "Copy Link": "Link kopieren",
    "Go to Change": "Zur Änderung springen",
    "Go to Heading…": "Zur Überschrift springen …",
    "Next Heading": "Nächste Überschrift",
    "Previous Heading": "Vorherige Überschrift",
    "Go to the next change": "Zur nächsten Änderung springen",
    "Go to a heading": "Zu einer Überschrift springen",
    "Next heading": "Nächste Überschrift",
    "Previous heading": "Vorherige Überschrift",
    "Move through the headings (in the heading picker)": "Durch die Überschriften gehen (in der Überschriftenauswahl)",
    "Go to heading": "Zur Überschrift springen",
    "No matching headings": "Keine passenden Überschriften",
    "“%s” is too large to show: it is %s, and Orza shows documents of up to %s.":
        "»%s« ist zu groß zum Anzeigen: Das Dokument ist %s groß, und Orza zeigt Dokumente bis %s.",
    "“%s” could not be shown: there was not enough memory for it.":
        "»%s« konnte nicht angezeigt werden: Dafür war nicht genug Speicher vorhanden.",
    "is a folder": "ist ein Ordner",
    "is not a regular file": "ist keine reguläre Datei",
    "The diagram could not be drawn.": "Das Diagramm konnte nicht gezeichnet werden.",
    "The diagram took too long to draw.": "Das Zeichnen des Diagramms hat zu lange gedauert.",
    "Maximum text size in diagram exceeded": "Die maximale Textgröße des Diagramms wurde überschritten",
}
