// Tells the Civora application which page is shown, when this site is framed inside it.
if (window.parent !== window) {
  window.parent.postMessage({ type: 'cv_app:page', url: location.href }, '*');
}
