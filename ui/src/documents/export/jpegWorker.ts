// Joins the bands of a page image and encodes it as JPEG, off the window's thread.
const worker = self as unknown as Worker;

interface Request {
  id: number;
  bands: ImageBitmap[];
  width: number;
  height: number;
  quality: number;
}

worker.onmessage = async ({ data }: MessageEvent<Request>) => {
  try {
    const canvas = new OffscreenCanvas(data.width, data.height);
    const context = canvas.getContext("2d")!;
    let top = 0;
    for (const band of data.bands) {
      context.drawImage(band, 0, top);
      top += band.height;
      band.close();
    }
    const bytes = await (await canvas.convertToBlob({ type: "image/jpeg", quality: data.quality })).arrayBuffer();
    worker.postMessage({ id: data.id, bytes }, [bytes]);
  } catch (error) {
    worker.postMessage({ id: data.id, error: String(error) });
  }
};
