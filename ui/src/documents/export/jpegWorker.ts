// Encodes page images as JPEG off the window's thread.
const worker = self as unknown as Worker;

worker.onmessage = async ({ data }: MessageEvent<{ id: number; image: ImageBitmap; quality: number }>) => {
  try {
    const canvas = new OffscreenCanvas(data.image.width, data.image.height);
    canvas.getContext("2d")!.drawImage(data.image, 0, 0);
    data.image.close();
    const bytes = await (await canvas.convertToBlob({ type: "image/jpeg", quality: data.quality })).arrayBuffer();
    worker.postMessage({ id: data.id, bytes }, [bytes]);
  } catch (error) {
    worker.postMessage({ id: data.id, error: String(error) });
  }
};
