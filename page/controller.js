const $ = (id) => document.getElementById(id);

// The help dialog: modal, so the page behind it takes no input; the platform
// closes it on Escape, and a click on the backdrop leaves it open.
const helpDialog = document.querySelector('dialog');
$('help').addEventListener('click', () => helpDialog.showModal());
$('close').addEventListener('click', () => helpDialog.close());
