// The heights of a view's rows, estimated until a row is drawn and measured,
// with their running sums in a Fenwick tree: changing one height and finding
// the row at a given depth both take logarithmic time.
export class RowHeights {
  private readonly heights: Float64Array;
  private readonly tree: Float64Array;
  private readonly topBit: number;

  constructor(heights: Float64Array) {
    this.heights = heights;
    this.tree = new Float64Array(heights.length + 1);
    for (let i = 1; i <= heights.length; i++) {
      this.tree[i] += heights[i - 1];
      const parent = i + (i & -i);
      if (parent <= heights.length) this.tree[parent] += this.tree[i];
    }
    let bit = 1;
    while (bit * 2 <= heights.length) bit *= 2;
    this.topBit = bit;
  }

  get count(): number {
    return this.heights.length;
  }

  height(row: number): number {
    return this.heights[row];
  }

  set(row: number, height: number): void {
    const change = height - this.heights[row];
    this.heights[row] = height;
    for (let i = row + 1; i <= this.heights.length; i += i & -i) this.tree[i] += change;
  }

  // The summed height of the rows before `row`.
  offset(row: number): number {
    let sum = 0;
    for (let i = row; i > 0; i -= i & -i) sum += this.tree[i];
    return sum;
  }

  total(): number {
    return this.offset(this.heights.length);
  }

  // The row that covers depth y (the first or last row beyond either end).
  rowAt(y: number): number {
    let row = 0;
    let rest = y;
    for (let bit = this.topBit; bit > 0; bit >>= 1) {
      const next = row + bit;
      if (next <= this.heights.length && this.tree[next] <= rest) {
        row = next;
        rest -= this.tree[next];
      }
    }
    return Math.min(row, this.heights.length - 1);
  }
}
