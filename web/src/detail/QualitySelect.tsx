import type { Quality } from '../host/types';
import { T } from '../texts';

const qualityOptions: { value: Quality; label: string }[] = [
  { value: '1080', label: '1080p' },
  { value: '720', label: '720p' },
  { value: '480', label: '480p' },
];

export function QualitySelect({ value, onChange }: { value: Quality; onChange: (quality: Quality) => void }) {
  return (
    <label className="field-inline">
      {T.detail.quality}
      <select value={value} onChange={(e) => onChange(e.target.value as Quality)}>
        {qualityOptions.map((o) => (
          <option key={o.value} value={o.value}>
            {o.label}
          </option>
        ))}
      </select>
    </label>
  );
}
