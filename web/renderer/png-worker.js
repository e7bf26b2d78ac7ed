'use strict';
// Puts one slice of a long picture on its background and encodes it as PNG, off the page's
// thread; answers null when it cannot.
self.onmessage = async (e) => {
  const { picture, background } = e.data;
  try {
    const canvas = new OffscreenCanvas(picture.width, picture.height);
    const context = canvas.getContext('2d');
    context.fillStyle = background;
    context.fillRect(0, 0, picture.width, picture.height);
    context.drawImage(picture, 0, 0);
    picture.close();
    self.postMessage(await canvas.convertToBlob({ type: 'image/png' }));
  } catch {
    self.postMessage(null);
  }
};
