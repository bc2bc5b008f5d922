// Orza page script: written with the page.
