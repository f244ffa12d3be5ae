import { useEffect, useRef } from 'react';
import { T } from '../texts';
import type { ConfirmOptions } from './context';

/**
 * The one yes-or-no dialog. Escape anywhere and a press on the backdrop itself answer no; a press that
 * starts inside the box never closes it, wherever the button is released.
 */
export function ConfirmDialog({ pending, onClose }: { pending: ConfirmOptions; onClose: (answer: boolean) => void }) {
  const cancelRef = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    cancelRef.current?.focus();
  }, [pending]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onClose(false);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);

  return (
    <div
      className="overlay"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose(false);
      }}
    >
      <div className="dialog" role="alertdialog" aria-modal="true" aria-labelledby="confirm-title">
        <h2 id="confirm-title">{pending.title}</h2>
        <p>{pending.message}</p>
        <div className="dialog-actions">
          <button type="button" className="btn" ref={cancelRef} onClick={() => onClose(false)}>
            {T.dialog.cancel}
          </button>
          <button
            type="button"
            className={pending.danger ? 'btn btn-danger' : 'btn btn-primary'}
            onClick={() => onClose(true)}
          >
            {pending.confirmText}
          </button>
        </div>
      </div>
    </div>
  );
}
